/*
 * Escapes in a single pass over the path's characters, so a&b comes out as "a&&b".
 */
#include "keldo/util/quoted_path.h"

namespace keldo::util
{

std::string quoted_path(const std::filesystem::path& path)
{
    std::string quoted = "\"";
    for (const char c : path.string())
    {
        if (c == '"' || c == '&')
            quoted += '&';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace keldo::util
