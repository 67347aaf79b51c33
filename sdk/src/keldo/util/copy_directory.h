// Recursive copy of the whole content of one folder into another.
#pragma once

#include <filesystem>

namespace keldo::util
{

// Copies the content of source into destination: creates destination when it
// is missing (its parent must exist), else refuses it when fail_if_exists.
// Folders are created before their entries, files are copied, links become
// new links to the same target; an existing target or an entry of another
// kind fails with the file system's exception, and what was copied stays.
// Throws keldo::util::Filesystem_exception when the source is no folder, the
// destination exists and fail_if_exists is set, the destination cannot be
// created, or the destination is the source or lies inside it.
void copy_directory(const std::filesystem::path& source, const std::filesystem::path& destination,
                    bool fail_if_exists);

// The same; returns true when it has copied (the recording manager's form).
bool copy_directory_contents(const std::filesystem::path& source, const std::filesystem::path& destination,
                             bool fail_if_exists);

} // namespace keldo::util
