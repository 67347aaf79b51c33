/*
 * Asks stat, which follows links, for a path's device and inode; a failed call throws with its
 * errno.
 */
#include "keldo/util/folder_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace keldo::util
{

Folder_identity folder_identity(const std::filesystem::path& folder)
{
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0)
        throw std::filesystem::filesystem_error("cannot read folder identity", folder,
                                                std::error_code(errno, std::generic_category()));
    // Inode numbers are unique only within one device, so both are needed.
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace keldo::util
