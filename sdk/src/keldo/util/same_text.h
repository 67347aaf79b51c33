// Equality of two names, for the checks made on every message: pipe, type and
// instance names are short, and comparing them in place is several times
// cheaper than a call of memcmp.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace keldo::util
{

inline bool same_text(const std::string& a, const std::string& b)
{
    const std::size_t size = a.size();
    if (size != b.size())
        return false;
    const char* const x = a.data();
    const char* const y = b.data();
    if (x == y)
        return true;
    // Two loads of each, which overlap when the text is shorter than twice
    // their width.
    const auto same_ends = [x, y, size](auto width)
    {
        decltype(width) x_head, y_head, x_tail, y_tail;
        std::memcpy(&x_head, x, sizeof width);
        std::memcpy(&y_head, y, sizeof width);
        std::memcpy(&x_tail, x + size - sizeof width, sizeof width);
        std::memcpy(&y_tail, y + size - sizeof width, sizeof width);
        return ((x_head ^ y_head) | (x_tail ^ y_tail)) == 0;
    };
    if (size >= 8)
        return size <= 16 ? same_ends(std::uint64_t{}) : std::memcmp(x, y, size) == 0;
    if (size >= 4)
        return same_ends(std::uint32_t{});
    for (std::size_t i = 0; i < size; ++i)
    {
        if (x[i] != y[i])
            return false;
    }
    return true;
}

} // namespace keldo::util
