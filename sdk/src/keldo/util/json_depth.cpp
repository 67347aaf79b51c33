/*
 * Scans the text once, keeping only a nesting count and the string state, so its own stack use
 * does not grow with the nesting.
 */
#include "keldo/util/json_depth.h"

namespace keldo::util
{

bool json_depth_within(std::string_view text, std::size_t max_depth)
{
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text)
    {
        if (in_string)
        {
            // The character after a backslash is skipped, so in "a\"[" the escaped quote does not
            // end the string and the bracket stays uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c)
        {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > max_depth)
                return false;
            break;
        case ']':
        case '}':
            // A stray closer at depth 0 is ignored, since the unsigned count would wrap.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace keldo::util
