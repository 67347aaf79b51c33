#include "keldo/util/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace keldo::util
{

std::string file_bytes(const std::filesystem::path& path)
{
    // A folder or a device is no file to read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::string();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace keldo::util
