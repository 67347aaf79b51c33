// The quoted form of a path that the batch, jsonify, query and security
// texts print.
#pragma once

#include <filesystem>
#include <string>

namespace keldo::util
{

// The text of a path in double quotes, with a double quote or ampersand
// inside preceded by an ampersand.
std::string quoted_path(const std::filesystem::path& path);

} // namespace keldo::util
