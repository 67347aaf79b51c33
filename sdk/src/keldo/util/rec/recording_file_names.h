// How the files of one recording stem are named: the extension is appended
// to the whole stem, so a stem with a dot keeps it ("cam.front" gives
// "cam.front.dat").
#pragma once

#include <filesystem>

namespace keldo::util::rec
{

std::filesystem::path with_data_extension(const std::filesystem::path& stem);
std::filesystem::path with_index_extension(const std::filesystem::path& stem);
std::filesystem::path with_cache_extension(const std::filesystem::path& stem);
// The SHA-256 writer's digest file of a data file: its full name and ".sha256".
std::filesystem::path with_hash_extension(const std::filesystem::path& data_file);

// The base joined with the part; an empty part leaves the base as it is
// (no trailing separator), so that an empty file name makes the directory
// itself the stem.
std::filesystem::path join_path(const std::filesystem::path& base, const std::filesystem::path& part);

} // namespace keldo::util::rec
