// Arbitrary bytes as the data, index and cache files of one recording file:
// the scan, the cache and the reader either deliver what they find or throw
// the SDK's exceptions, and never crash. The input is split by two leading
// 16-bit lengths into the .dat and .idx parts; the rest is the .cache.
#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_file_info.h"
#include "keldo/util/rec/recording_location_reader.h"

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

const fs::path& folder()
{
    static const fs::path path = []
    {
        fs::path made = fs::temp_directory_path() / ("keldo-fuzz-recording-" + std::to_string(::getpid()));
        fs::create_directories(made / "rec");
        return made;
    }();
    return path;
}

void write(const fs::path& file, const std::uint8_t* data, std::size_t size)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}

// A 16-bit length from the front of the input, at most `available`.
std::size_t take_length(const std::uint8_t*& data, std::size_t& size, std::size_t available)
{
    if (size < 2)
        return 0;
    const std::size_t length = data[0] | data[1] << 8;
    data += 2;
    size -= 2;
    return std::min(length, available);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    boost::log::core::get()->set_logging_enabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t data_length = take_length(data, size, size);
    std::size_t index_length = take_length(data, size, size);
    data_length = std::min(data_length, size);
    index_length = std::min(index_length, size - data_length);
    const fs::path stem = folder() / "rec" / "f";
    write(stem.string() + ".dat", data, data_length);
    write(stem.string() + ".idx", data + data_length, index_length);
    const std::size_t cache_offset = data_length + index_length;
    write(stem.string() + ".cache", data + cache_offset, size - cache_offset);

    try
    {
        keldo::util::rec::Recording_file_info::read_cache(stem);
    }
    catch (const std::exception&)
    {
    }
    try
    {
        keldo::util::rec::Recording_location_reader reader(folder(), std::nullopt, "f");
        reader.scan();
        (void)reader.message_count();
        (void)reader.time_span();
        if (reader.open())
            for (int i = 0; i < 10000 && reader.next(); ++i)
            {
            }
        // Seeking to each file's first time and reading on with the times.
        for (const auto& span : reader.time_ranges())
            if (reader.seek(span.first))
                for (int i = 0; i < 100 && reader.next_with_time().second; ++i)
                {
                }
    }
    catch (const keldo::Exception&)
    {
        // A record or index length of 2^31 or more, or a time stamp beyond the time points.
    }
    return 0;
}
