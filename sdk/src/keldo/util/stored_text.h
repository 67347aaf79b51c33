// Texts as the database back-ends store them, one rule for all of them
// (SQLite, PostgreSQL, JSON): a text that is valid UTF-8 and holds no NUL is
// stored as it is. In any other text every byte that does not belong to a
// valid UTF-8 sequence, and every NUL, is stored as the four characters
// "\xNN" (a backslash, "x" and the byte in two upper-case hexadecimal
// digits); the rest of the text stays as it was. The stored text is then
// always valid UTF-8 without NUL, which every back-end holds whole:
// PostgreSQL refuses invalid UTF-8 and cuts a text at a NUL, and JSON texts
// are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace keldo::util
{

// Whether the text is valid UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF) without NUL: stored as it is.
bool is_stored_unchanged(std::string_view text);

// The text as it is stored.
std::string stored_text(std::string_view text);

} // namespace keldo::util
