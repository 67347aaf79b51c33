/*
 * Cuts a text into parts that are copies, independent of the view.
 */
#include "keldo/util/split_text.h"

namespace keldo::util
{

std::vector<std::string> split_text(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;)
    {
        const auto found = text.find(separator, start);
        if (found == std::string_view::npos)
        {
            // For "a," start is 2, the text's size, so substr gives the empty last part.
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, found - start));
        start = found + 1;
    }
}

} // namespace keldo::util
