// Splitting a text at every occurrence of one character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keldo::util
{

// The parts between the separators, empty ones included: "a,,b" gives three
// parts, "" one empty part.
std::vector<std::string> split_text(std::string_view text, char separator);

} // namespace keldo::util
