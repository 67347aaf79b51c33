// The enumeration tables of the Ladybug stitching streams: what the stitching
// element encodes, its rate control, and the Ladybug camera's image data
// formats as the streamers offer them for the element's input.
#pragma once

#include "keldo/enum_info.h"

#include <cstdint>

namespace keldo::gst::pgr
{

enum class Encoding_type : std::int32_t
{
    h264 = 0,
    hevc = 1,
    mjpeg = 2,
};

enum class Rate_control_type : std::int32_t
{
    cbr = 0,
    vbr = 1,
    constqp = 2,
};

// The Ladybug numbering of image data formats; 13 is not used.
enum class Ladybug_data_format : std::int32_t
{
    raw8 = 1,
    jpeg8 = 2,
    color_sep_raw8 = 3,
    color_sep_jpeg8 = 4,
    half_height_raw8 = 5,
    color_sep_half_height_jpeg8 = 6,
    raw16 = 7,
    color_sep_jpeg12 = 8,
    half_height_raw16 = 9,
    color_sep_half_height_jpeg12 = 10,
    raw12 = 11,
    half_height_raw12 = 12,
    any = 14,
};

// Each built once, on first use.
const Enum_info& encoding_type_enum_info();
const Enum_info& rate_control_type_enum_info();
const Enum_info& ladybug_data_format_enum_info();

} // namespace keldo::gst::pgr
