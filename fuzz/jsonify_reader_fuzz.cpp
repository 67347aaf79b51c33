// Arbitrary bytes as the data and index files of a recording for the reader
// of json-export and json-inspect: it reads every entry and its record, or
// throws keldo::Bad_cast_to for a length of 2^31 or more, and never crashes.
// A leading 16-bit length splits the input into the .dat and .idx parts.
#include "recording_reader.h"

#include "keldo/exception.h"

#include <boost/log/core.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

const fs::path& stem()
{
    static const fs::path path = []
    {
        const fs::path folder = fs::temp_directory_path() / ("keldo-fuzz-jsonify-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        return folder / "rec";
    }();
    return path;
}

void write(const std::string& file, const std::uint8_t* data, std::size_t size)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    boost::log::core::get()->set_logging_enabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t data_length = 0;
    if (size >= 2)
    {
        data_length = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
        data += 2;
        size -= 2;
    }
    write(stem().string() + ".dat", data, data_length);
    write(stem().string() + ".idx", data + data_length, size - data_length);
    try
    {
        keldo::xtn::jsonify::Recording_reader reader(stem());
        for (const auto& entry : reader.entries())
            (void)reader.message(*entry);
    }
    catch (const keldo::Bad_cast_to&)
    {
    }
    return 0;
}
