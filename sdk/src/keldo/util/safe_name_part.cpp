/*
 * Replaces unwanted bytes one for one, so the text keeps its length.
 */
#include "keldo/util/safe_name_part.h"

namespace keldo::util
{

std::string safe_name_part(const std::string& text)
{
    std::string safe = text;
    for (char& c : safe)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ' ' || byte < 0x20 || byte == 0x7f)
            c = '_';
    }
    // Pairs are taken from the left: "..." becomes "__.", as a single dot may stay.
    for (std::string::size_type dots = safe.find(".."); dots != std::string::npos;
         dots = safe.find("..", dots))
        safe.replace(dots, 2, "__");
    return safe;
}

} // namespace keldo::util
