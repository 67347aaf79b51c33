// Where the system writes files of its own by default: a folder of this
// process's user in the system's temporary folder that no other user can
// write to, so that no one can plant a file or a link at one of its names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace keldo::util
{

// "keldo-<uid>" in the system's temporary folder (TMPDIR, else /tmp), made
// with mode 0700 when it is missing. When something else holds that name (a
// link, a file, a folder of another user or one that others may open), a
// fresh folder of this process is made beside it instead and kept for the
// process's later calls. Throws std::filesystem::filesystem_error when no
// folder can be made.
std::filesystem::path private_temporary_folder();

// The name private_temporary_folder usually gives ("keldo-<uid>" in the
// system's temporary folder), without making anything: for a default path
// shown before any file is written. Empty when there is no temporary folder.
std::filesystem::path private_temporary_folder_name();

// The reason not to write to the file: its name is a symbolic link, which is
// never written through. Nothing when the name is free or not a link.
std::optional<std::string> link_refusal(const std::filesystem::path& file);

} // namespace keldo::util
