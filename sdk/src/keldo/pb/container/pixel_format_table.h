// The fixed numbering of pixel formats that video frames carry, as the
// video display hands it to its player: FFmpeg 2.x's pixel-format numbers
// (the formats only FFmpeg defined from 291 on) and their names, 141 rows
// without the hardware formats. This is not the schema's enumeration (see
// codec_name_tables.h), which also names hardware formats and is what
// recordings and image files are named by.
#pragma once

#include "keldo/ordered_bijection.h"

#include <optional>
#include <string>

namespace keldo::pb::container
{

using Pixel_format_table = Ordered_bijection<std::string, int>;

// The process-wide table, built on first use.
const Pixel_format_table& pixel_format_table();
// The number of a name; a name outside the table throws std::out_of_range
// "invalid map<K, T> key".
int pixel_format_number(const std::string& name);
// The name of a number, or nothing when the table has no row for it.
std::optional<std::string> pixel_format_name(int number);

} // namespace keldo::pb::container
