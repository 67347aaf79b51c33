#include "keldo/util/rec/recording_file_info.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/pb/container/index_entry.h"
#include "keldo/pb/container/v1/IndexEntry.pb.h"
#include "keldo/util/rec/recording_file_names.h"
#include "keldo/util/regular_file.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

namespace keldo::util::rec
{
namespace fs = std::filesystem;

namespace
{
// The cache's layout, which other readers of a recording share: the index's
// last-write time in whole seconds and the entry count (both signed 64-bit),
// then a time stamp and a record offset per entry, all little-endian.
constexpr std::uint64_t cache_header_size = 16;
constexpr std::uint64_t cache_entry_size = 16;
constexpr std::int64_t nanoseconds_per_second = 1000000000;

// Whole seconds of a last-write time in nanoseconds (times before 1970
// round down too).
std::int64_t whole_seconds(std::int64_t nanoseconds)
{
    std::int64_t seconds = nanoseconds / nanoseconds_per_second;
    if (nanoseconds % nanoseconds_per_second < 0)
        --seconds;
    return seconds;
}

void put_u64(unsigned char* out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t get_u64(const unsigned char* in)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// A varint32 as the index writes it; false at the end of the file or when
// the varint is cut off or longer than five bytes.
bool read_varint32(std::istream& in, std::uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 5; ++i)
    {
        const int byte = in.get();
        if (byte == std::char_traits<char>::eof())
            return false;
        value |= static_cast<std::uint32_t>(byte & 0x7f) << (7 * i);
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}
} // namespace

Index_identity file_identity(const fs::path& file)
{
    struct stat status
    {
    };
    if (::stat(file.c_str(), &status) != 0)
        throw fs::filesystem_error("cannot read the state of the file", file,
                                   std::error_code(errno, std::generic_category()));
    Index_identity identity;
    identity.modification_time =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    identity.size = static_cast<std::uint64_t>(status.st_size);
    return identity;
}

Recording_file_info::Recording_file_info(fs::path stem, Index_identity index_identity)
    : stem_(std::move(stem)), index_identity_(index_identity)
{
}

std::uint64_t Recording_file_info::first_stamp() const
{
    if (entries_.empty())
        throw std::out_of_range("recording file without time stamps");
    return entries_.begin()->first;
}

std::uint64_t Recording_file_info::last_stamp() const
{
    if (entries_.empty())
        throw std::out_of_range("recording file without time stamps");
    return entries_.rbegin()->first;
}

void Recording_file_info::add_index_entry(const pb::container::v1::IndexEntry& entry)
{
    if (const auto stamp = pb::container::index_entry_time(entry))
        entries_.emplace_hint(entries_.end(), *stamp, entry.offset());
}

std::shared_ptr<Recording_file_info> Recording_file_info::build_from_index(const fs::path& stem,
                                                                           const Index_identity& identity)
{
    auto info = std::make_shared<Recording_file_info>(stem, identity);
    Regular_file_stream in(with_index_extension(stem), std::ios::binary);
    if (!in)
        return info;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || !in)
        return info;

    std::string bytes;
    pb::container::v1::IndexEntry entry;
    for (;;)
    {
        std::uint32_t length = 0;
        if (!read_varint32(in, length))
            break;
        if (length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            throw Bad_cast_to();
        // An entry that the file does not hold completely is the cut-off tail
        // of an index whose writer stopped mid-write: it is no entry.
        const std::streamoff position = in.tellg();
        if (position < 0 || static_cast<std::uint64_t>(size - position) < length)
            break;
        bytes.resize(length);
        if (length > 0 && !in.read(bytes.data(), length))
            break;
        entry.Clear();
        if (!entry.ParsePartialFromArray(bytes.data(), static_cast<int>(length)))
            KELDO_LOG(Error, "Could not parse input.");
        try
        {
            info->add_index_entry(entry);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Debug, format("Could not insert index entry '%s' from recording file '%s': %s",
                                    std::to_string(entry.offset()), stem.string(), e.what()));
        }
    }
    return info;
}

std::shared_ptr<Recording_file_info> Recording_file_info::read_cache(const fs::path& stem)
{
    Regular_file_stream in;
    in.exceptions(std::ios::failbit | std::ios::badbit);
    in.open(with_cache_extension(stem), std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0, std::ios::beg);

    std::array<unsigned char, cache_header_size> header{};
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    Index_identity identity;
    const auto seconds = static_cast<std::int64_t>(get_u64(header.data()));
    if (seconds > std::numeric_limits<std::int64_t>::max() / nanoseconds_per_second ||
        seconds < std::numeric_limits<std::int64_t>::min() / nanoseconds_per_second)
        throw std::runtime_error("the cache file holds a modification time out of range");
    identity.modification_time = seconds * nanoseconds_per_second;
    const auto stored_count = static_cast<std::int64_t>(get_u64(header.data() + 8));
    // A negative count reads nothing; a count that the file cannot hold is
    // refused before anything is read.
    const std::uint64_t count = stored_count < 0 ? 0 : static_cast<std::uint64_t>(stored_count);
    if (count > (size - cache_header_size) / cache_entry_size)
        throw std::runtime_error("the cache file is shorter than its entry count");

    auto info = std::make_shared<Recording_file_info>(stem, identity);
    std::array<unsigned char, cache_entry_size> pair{};
    for (std::uint64_t i = 0; i < count; ++i)
    {
        in.read(reinterpret_cast<char*>(pair.data()), pair.size());
        info->entries_.emplace_hint(info->entries_.end(), get_u64(pair.data()), get_u64(pair.data() + 8));
    }
    return info;
}

void Recording_file_info::write_cache(const Recording_file_info& info)
{
    Regular_file_stream out;
    out.exceptions(std::ios::failbit | std::ios::badbit);
    out.open(with_cache_extension(info.stem_), std::ios::out | std::ios::binary | std::ios::trunc);
    std::array<unsigned char, cache_header_size> header{};
    put_u64(header.data(), static_cast<std::uint64_t>(whole_seconds(info.index_identity_.modification_time)));
    put_u64(header.data() + 8, info.entries_.size());
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    std::array<unsigned char, cache_entry_size> pair{};
    for (const auto& [stamp, offset] : info.entries_)
    {
        put_u64(pair.data(), stamp);
        put_u64(pair.data() + 8, offset);
        out.write(reinterpret_cast<const char*>(pair.data()), pair.size());
    }
    out.close();
}

std::shared_ptr<const Recording_file_info> Recording_file_info::load(const fs::path& stem)
{
    if (!fs::is_regular_file(with_data_extension(stem)))
        return nullptr;
    const fs::path index = with_index_extension(stem);
    if (!fs::is_regular_file(index))
    {
        KELDO_LOG(Error, format("Index file '%s' missing.", index.string()));
        return nullptr;
    }
    const Index_identity identity = file_identity(index);

    // A cache is fresh when the index was last written in an earlier second
    // than the cache and the cache was taken from an index of that second.
    // An index rewritten in the cache's own second may have changed after
    // it, and is read again.
    const fs::path cache = with_cache_extension(stem);
    const std::int64_t index_seconds = whole_seconds(identity.modification_time);
    if (fs::is_regular_file(cache) && index_seconds < whole_seconds(file_identity(cache).modification_time))
    {
        try
        {
            auto cached = read_cache(stem);
            if (cached->entries_.empty())
                KELDO_LOG(Warning, format("Cache file '%s' is empty.", cache.string()));
            else if (whole_seconds(cached->index_identity_.modification_time) == index_seconds)
            {
                // It describes the index as it is now.
                cached->index_identity_ = identity;
                return cached;
            }
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Warning, format("Error reading cache file '%s': %s", cache.string(), e.what()));
        }
    }

    auto built = build_from_index(stem, identity);
    if (built->entries_.empty())
        return nullptr;
    try
    {
        write_cache(*built);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Warning, format("Error writing cache file '%s': %s", cache.string(), e.what()));
    }
    return built;
}

} // namespace keldo::util::rec
