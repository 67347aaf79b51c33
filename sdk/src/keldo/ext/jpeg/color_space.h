// The colour spaces of the JPEG layer, numbered as libjpeg numbers them, with
// their enumeration table and their pairing with libjpeg's values.
#pragma once

#include "keldo/bijection.h"
#include "keldo/enum_info.h"

#include <cstdint>

#pragma GCC visibility push(default)

namespace keldo::ext::jpeg
{

enum class Color_space : std::int32_t
{
    Unknown = 0,
    Grayscale = 1,
    Rgb = 2,
    Ycbcr = 3,
    Cmyk = 4,
    Ycck = 5,
};

// "unknown" to "ycck", each with its display text and description.
const Enum_info& color_space_enum_info();

// libjpeg's colour-space numbers and ours: the six pairs above. libjpeg-turbo's
// extra output spaces (JCS_EXT_*, JCS_RGB565) have no entry; a lookup of one
// throws std::out_of_range.
const Bijection<std::int32_t, Color_space>& jpeg_color_spaces();

// Components per pixel: Grayscale 1, Rgb and Ycbcr 3, Cmyk and Ycck 4, else 0.
std::int32_t color_space_components(Color_space color_space);

} // namespace keldo::ext::jpeg

#pragma GCC visibility pop
