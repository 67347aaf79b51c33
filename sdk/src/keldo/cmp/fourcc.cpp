#include "keldo/cmp/fourcc.h"

#include <stdexcept>

namespace keldo::cmp
{

std::uint32_t fourcc_from_text(const std::string& text)
{
    // Reading past a short text would pack whatever follows it in memory.
    if (text.size() < 4)
        throw std::out_of_range("FOURCC text has fewer than four characters");
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    return code;
}

} // namespace keldo::cmp
