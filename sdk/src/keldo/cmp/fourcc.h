// FOURCC codes: four characters packed into 32 bits, first character lowest.
#pragma once

#include <cstdint>
#include <string>

namespace keldo::cmp
{

// The code of the first four characters of the text ("YUY2" -> 0x32595559);
// later characters are ignored. A text shorter than four characters throws
// std::out_of_range.
std::uint32_t fourcc_from_text(const std::string& text);

} // namespace keldo::cmp
