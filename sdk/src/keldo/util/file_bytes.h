// A whole file as bytes, read in binary mode.
#pragma once

#include <filesystem>
#include <string>

namespace keldo::util
{

// Empty when the path names no regular file or it cannot be opened or read.
std::string file_bytes(const std::filesystem::path& path);

} // namespace keldo::util
