// File-name parts taken from outside (message fields, remote announcements).
#pragma once

#include <string>

namespace keldo::util
{

// The text with path separators, "..", blanks and control characters
// replaced by "_", so that a file name built from it stays one name inside
// its folder.
std::string safe_name_part(const std::string& text);

} // namespace keldo::util
