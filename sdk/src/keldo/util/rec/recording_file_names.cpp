/*
 * Builds the paths of a recording's files by plain text joining, without touching the disk.
 */
#include "keldo/util/rec/recording_file_names.h"

namespace keldo::util::rec
{
namespace
{
std::filesystem::path appended(const std::filesystem::path& path, const char* extension)
{
    std::filesystem::path result = path;
    // operator+= adds the text with no separator; replace_extension would turn "cam.front" into
    // "cam.dat".
    result += extension;
    return result;
}
} // namespace

std::filesystem::path with_data_extension(const std::filesystem::path& stem)
{
    return appended(stem, ".dat");
}

std::filesystem::path with_index_extension(const std::filesystem::path& stem)
{
    return appended(stem, ".idx");
}

std::filesystem::path with_cache_extension(const std::filesystem::path& stem)
{
    return appended(stem, ".cache");
}

std::filesystem::path with_hash_extension(const std::filesystem::path& data_file)
{
    return appended(data_file, ".sha256");
}

std::filesystem::path join_path(const std::filesystem::path& base, const std::filesystem::path& part)
{
    // base / "" would end in a separator, and "rec/" plus ".dat" would name "rec/.dat" instead of
    // "rec.dat".
    if (part.empty())
        return base;
    return base / part;
}

} // namespace keldo::util::rec
