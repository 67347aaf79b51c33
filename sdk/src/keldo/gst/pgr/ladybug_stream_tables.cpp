/*
 * Holds the tables that tie each stream enumerator to its storage, display and description texts.
 * Each function returns a reference to one constant table, which the property classes use both to
 * list choices and to turn a stored text back into an enumerator.
 */
#include "keldo/gst/pgr/ladybug_stream_tables.h"

namespace keldo::gst::pgr
{

const Enum_info& encoding_type_enum_info()
{
    // A function-local static is initialised once even when several threads make the first call,
    // and the lambda lets the table be filled in steps and still be const. The returned reference
    // stays valid until static objects are destroyed at program exit.
    static const Enum_info table = []
    {
        Enum_info info;
        info.add(Encoding_type::h264, "H264", "H264", "Using the h264 encoding strategy");
        info.add(Encoding_type::hevc, "HEVC", "HEVC", "Using the hevc encoding strategy");
        info.add(Encoding_type::mjpeg, "MJPEG", "MJPEG", "Using mjpeg encoding");
        return info;
    }();
    return table;
}

const Enum_info& rate_control_type_enum_info()
{
    static const Enum_info table = []
    {
        Enum_info info;
        info.add(Rate_control_type::cbr, "CBR", "CBR", "Constant bitrate");
        info.add(Rate_control_type::vbr, "VBR", "VBR", "Variable bitrate");
        // Storage and display text differ here: "CONSTQP" is what a property stores and read looks
        // up, "Constant quality" is only shown. Rewording the display text leaves stored values
        // readable; changing the storage text does not.
        info.add(Rate_control_type::constqp, "CONSTQP", "Constant quality", "Constant quality parameter");
        return info;
    }();
    return table;
}

const Enum_info& ladybug_data_format_enum_info()
{
    // Lists more formats than a stitching element accepts as input. Data_format_property offers
    // just its allowed list out of them, by default the four colour-separated JPEG ones.
    static const Enum_info table = []
    {
        using F = Ladybug_data_format;
        Enum_info info;
        info.add(F::raw8, "Raw8", "Raw", "Raw");
        info.add(F::jpeg8, "Jpeg8", "Jpeg", "Jpeg");
        info.add(F::color_sep_raw8, "Color_sep_raw8", "Color separated raw", "Color separated raw images");
        info.add(F::color_sep_jpeg8, "Color_sep_jpeg8", "Color separated jpeg", "Color separated jpeg images");
        info.add(F::half_height_raw8, "Half_height_raw8", "Half height raw", "");
        info.add(F::color_sep_half_height_jpeg8, "Color_sep_half_height_jpeg8", "Color separated half height jpegs",
                 "Color separated half height jpegs images");
        info.add(F::raw16, "Raw16", "Raw 16 bit", "Raw 16 bit images");
        info.add(F::color_sep_jpeg12, "Color_sep_jpeg12", "Color separated 12 bit jpeg",
                 "Color separated 12 bit jpeg images");
        info.add(F::half_height_raw16, "Half_height_raw16", "Half height 16 bit raw", "Half height 16 bit raw images");
        info.add(F::color_sep_half_height_jpeg12, "Color_sep_half_height_jpeg12",
                 "Color separated half height 12 bit jpeg", "Color separated half height 12 bit jpeg images");
        info.add(F::raw12, "Raw12", "Raw 12 bit", "Raw 12 bit images");
        info.add(F::half_height_raw12, "Half_height_raw12", "Half height 12 bit raw", "Half height 12 bit raw images");
        info.add(F::any, "Any", "Any", "Any format");
        return info;
    }();
    return table;
}

} // namespace keldo::gst::pgr
