/*
 * Builds the two lookup tables of the colour spaces and gives the component count that buffer
 * sizes are computed from. Each table is filled on the first call and then shared by reference.
 */
#include "keldo/ext/jpeg/color_space.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>

namespace keldo::ext::jpeg
{

const Enum_info& color_space_enum_info()
{
    // A function-local static is initialised once even when threads call together; the lambda lets
    // the table be filled entry by entry and still be const.
    static const Enum_info table = []
    {
        Enum_info t;
        t.add(Color_space::Unknown, "unknown", "Unknown", "Unknown color space.");
        t.add(Color_space::Grayscale, "grayscale", "Grayscale", "Grayscale color space.");
        t.add(Color_space::Rgb, "rgb", "Rgb", "Rgb color space.");
        t.add(Color_space::Ycbcr, "ycbcr", "Ycbcr", "Ycbcr color space.");
        t.add(Color_space::Cmyk, "cmyk", "Cmyk", "Cmyk color space.");
        t.add(Color_space::Ycck, "ycck", "Ycck", "Ycck color space.");
        return t;
    }();
    return table;
}

const Bijection<std::int32_t, Color_space>& jpeg_color_spaces()
{
    static const Bijection<std::int32_t, Color_space> table = []
    {
        Bijection<std::int32_t, Color_space> t;
        t.insert(JCS_UNKNOWN, Color_space::Unknown);
        t.insert(JCS_GRAYSCALE, Color_space::Grayscale);
        t.insert(JCS_RGB, Color_space::Rgb);
        t.insert(JCS_YCbCr, Color_space::Ycbcr);
        t.insert(JCS_CMYK, Color_space::Cmyk);
        t.insert(JCS_YCCK, Color_space::Ycck);
        return t;
    }();
    return table;
}

std::int32_t color_space_components(Color_space color_space)
{
    switch (color_space)
    {
    case Color_space::Grayscale:
        return 1;
    case Color_space::Rgb:
    case Color_space::Ycbcr:
        return 3;
    case Color_space::Cmyk:
    case Color_space::Ycck:
        return 4;
    default:
        // Unknown, and any number outside the enumeration, ends here; a caller that multiplies by
        // the count gets 0 bytes.
        return 0;
    }
}

} // namespace keldo::ext::jpeg
