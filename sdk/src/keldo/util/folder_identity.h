// The identity of a folder (device and inode) for the visited sets of
// recursive walks: two paths name the same folder when their identities are
// equal, whether they meet through links, bind mounts or "..".
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

namespace keldo::util
{

using Folder_identity = std::pair<std::uint64_t, std::uint64_t>;

// Follows links; throws std::filesystem::filesystem_error when the path
// cannot be read.
Folder_identity folder_identity(const std::filesystem::path& folder);

} // namespace keldo::util
