// Arbitrary bytes as the GStreamer extension's discovery cache file, read
// by the cache reader: a message that parses completely comes back, anything
// else is removed. Nothing may crash.
#include "discovery_cache.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
const std::filesystem::path& cache_file()
{
    static const std::filesystem::path file = []
    {
        const auto folder =
            std::filesystem::temp_directory_path() / ("keldo-fuzz-cache-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return keldo::xtn::gstreamer::discovery_cache_path(folder);
    }();
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& file = cache_file();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto message = keldo::xtn::gstreamer::read_discovery_cache(file, false);
    if (message)
    {
        // A message that came back serializes again.
        std::string bytes;
        (void)message->SerializePartialToString(&bytes);
    }
    else if (std::filesystem::exists(file))
        __builtin_trap();
    return 0;
}
