// Text colours of the process's console, in the three settings that the
// console writer uses. On a terminal they are ANSI SGR sequences written to
// standard output; when standard output is no terminal nothing is written.
#pragma once

#include <cstdint>

namespace keldo::ext::console
{

// Console attribute values: intensity, red, green, blue bits.
constexpr std::uint16_t bright_white = 0x0F;
constexpr std::uint16_t dark_red = 0x04;
constexpr std::uint16_t normal = 0x07;

class Console_handle
{
  public:
    // The standard output; whether it is a terminal is decided once here.
    static Console_handle standard_output();

    bool is_terminal() const { return terminal_; }

    // Sets the colour of what is written after it; an attribute other than
    // the three above selects the normal colour. Returns false when nothing
    // was written.
    bool set_text_attribute(std::uint16_t attribute) const;

  private:
    Console_handle(int descriptor, bool terminal) : descriptor_(descriptor), terminal_(terminal) {}

    int descriptor_;
    bool terminal_;
};

// The escape sequence of the attribute: "\x1b[1;37m", "\x1b[31m" or "\x1b[0m".
const char* sgr_sequence(std::uint16_t attribute);

} // namespace keldo::ext::console
