// A bound on the nesting of XML texts from outside, checked on the text
// itself before a recursive reader (the property tree's XML reader) can run
// out of stack on it.
#pragma once

#include <cstddef>
#include <string_view>

namespace keldo::util
{

// Deeper than any settings file or answer of a device needs.
constexpr std::size_t xml_max_depth = 64;

// Whether no element of the text lies deeper than max_depth (the root is
// depth 1). Comments, CDATA sections, processing instructions and quoted
// attribute values do not count; a text with a DOCTYPE or any other
// declaration is refused. The text need not be well-formed XML (its parser
// still judges that).
bool xml_depth_within(std::string_view text, std::size_t max_depth = xml_max_depth);

} // namespace keldo::util
