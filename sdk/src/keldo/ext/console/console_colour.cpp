/*
 * Maps a console attribute to an escape sequence and writes it straight to the descriptor, past
 * stdio's buffer, provided the handle found a terminal when it was made.
 */
#include "keldo/ext/console/console_colour.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace keldo::ext::console
{

Console_handle Console_handle::standard_output()
{
    return Console_handle(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1);
}

const char* sgr_sequence(std::uint16_t attribute)
{
    switch (attribute)
    {
    case bright_white:
        return "\x1b[1;37m";
    case dark_red:
        return "\x1b[31m";
    // normal (0x07) has no case of its own and lands here, as 0x02 would.
    default:
        return "\x1b[0m";
    }
}

bool Console_handle::set_text_attribute(std::uint16_t attribute) const
{
    if (!terminal_)
        return false;
    // Text buffered in stdio goes first, so that the colour starts where it should.
    std::fflush(stdout);
    const char* sequence = sgr_sequence(attribute);
    // A write that fails (-1) or stops short gives false.
    return ::write(descriptor_, sequence, std::strlen(sequence)) ==
           static_cast<ssize_t>(std::strlen(sequence));
}

} // namespace keldo::ext::console
