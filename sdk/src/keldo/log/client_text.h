// Texts from clients and peers as they may go into a log line: one line,
// readable, of bounded length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keldo::log
{

// What a log line may quote of one outside text before it is cut.
constexpr std::size_t client_text_limit = 512;

// The text as one line: its control characters escaped ("\n", "\r", "\t",
// other bytes below 0x20 and 0x7f as "\xNN"; the UTF-8 forms of the C1
// controls and of the line and paragraph separators U+2028 and U+2029 as
// "\uNNNN"), so that nothing in it can start a line of its own. Other bytes
// at and above 0x80 pass as they are (UTF-8 names stay readable). Every
// sink writes a record's message through this.
std::string one_line(std::string_view text);

// one_line of the text, cut after max_bytes bytes with "… (N bytes)"
// telling the whole size.
std::string client_text(std::string_view text, std::size_t max_bytes = client_text_limit);

} // namespace keldo::log
