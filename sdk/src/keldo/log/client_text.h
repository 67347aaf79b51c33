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

// The text with its control characters escaped ("\n", "\r", "\t", other
// bytes below 0x20 and 0x7f as "\xNN"), so that a peer can never start a
// log line of its own making; cut after max_bytes bytes of the text with
// "… (N bytes)" telling the whole size. Bytes at and above 0x80 pass as they
// are (UTF-8 names stay readable).
std::string client_text(std::string_view text, std::size_t max_bytes = client_text_limit);

} // namespace keldo::log
