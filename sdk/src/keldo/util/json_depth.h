// A bound on the nesting of JSON texts from outside, checked on the text
// itself before any recursive reader (property trees, copies of parsed trees,
// converters that walk them) can run out of stack on it.
#pragma once

#include <cstddef>
#include <string_view>

namespace keldo::util
{

// Deeper than any answer of a device, an engine or a peer needs.
constexpr std::size_t json_max_depth = 64;

// Whether no array or object of the text lies deeper than max_depth (the
// outermost value is depth 1). Brackets inside strings do not count; the text
// need not be valid JSON (its parser still judges that).
bool json_depth_within(std::string_view text, std::size_t max_depth = json_max_depth);

} // namespace keldo::util
