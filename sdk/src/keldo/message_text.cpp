#include "keldo/message_text.h"

#include "keldo/exception.h"

#include <cstdio>

namespace keldo
{

Message_text::Message_text(const char* t) : literal(true)
{
    if (!t)
        throw Invalid_pointer();
    text = t;
}

bool operator==(const Message_text& a, const Message_text& b) { return a.text == b.text && a.literal == b.literal; }

namespace detail
{

Message_text format_texts(const char* f, const char* const* a, int count)
{
    char buffer[1000];
    int n = -1;
    // The format texts are the program's own; the arguments are only ever texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    switch (count)
    {
    case 1: n = std::snprintf(buffer, sizeof buffer, f, a[0]); break;
    case 2: n = std::snprintf(buffer, sizeof buffer, f, a[0], a[1]); break;
    case 3: n = std::snprintf(buffer, sizeof buffer, f, a[0], a[1], a[2]); break;
    case 4: n = std::snprintf(buffer, sizeof buffer, f, a[0], a[1], a[2], a[3]); break;
    case 5: n = std::snprintf(buffer, sizeof buffer, f, a[0], a[1], a[2], a[3], a[4]); break;
    case 6: n = std::snprintf(buffer, sizeof buffer, f, a[0], a[1], a[2], a[3], a[4], a[5]); break;
    case 7: n = std::snprintf(buffer, sizeof buffer, f, a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
    default: break;
    }
#pragma GCC diagnostic pop
    if (n < 0)
        return Message_text(std::string(), false);
    // snprintf wrote at most 999 characters and the terminating zero.
    return Message_text(std::string(buffer, n < 1000 ? static_cast<std::size_t>(n) : 999u), false);
}

} // namespace detail
} // namespace keldo
