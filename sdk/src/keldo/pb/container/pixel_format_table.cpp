/*
 * Holds a fixed two-way table of pixel format names and numbers and answers lookups in both
 * directions. The table is filled from a literal row list the first time one of the functions here
 * needs it and is shared, read-only, from then on. The two lookups differ on a miss: an unknown
 * name ends in an exception, an unknown number in an empty optional.
 */
#include "keldo/pb/container/pixel_format_table.h"

namespace keldo::pb::container
{

const Pixel_format_table& pixel_format_table()
{
    // The initializer of a function-local static runs once, and threads that arrive meanwhile wait
    // for it, so callers need no lock. If building throws, the static stays unset and the next
    // call builds again.
    static const Pixel_format_table table = []
    {
        struct Row
        {
            int number;
            const char* name;
        };
        // In this order; the gaps are FFmpeg's hardware formats and the
        // numbers FFmpeg 2.x kept free below its own formats.
        static const Row rows[] = {
        {0, "YUV420P"}, {1, "YUYV422"}, {2, "RGB24"}, {3, "BGR24"}, {4, "YUV422P"}, {5, "YUV444P"},
        {6, "YUV410P"}, {7, "YUV411P"}, {8, "GRAY8"}, {9, "MONOWHITE"}, {10, "MONOBLACK"}, {11, "PAL8"},
        {12, "YUVJ420P"}, {13, "YUVJ422P"}, {14, "YUVJ444P"}, {17, "UYVY422"}, {18, "UYYVYY411"},
        {19, "BGR8"}, {20, "BGR4"}, {21, "BGR4_BYTE"}, {22, "RGB8"}, {23, "RGB4"}, {24, "RGB4_BYTE"},
        {25, "NV12"}, {26, "NV21"}, {27, "ARGB"}, {28, "RGBA"}, {29, "ABGR"}, {30, "BGRA"}, {31, "GRAY16BE"},
        {32, "GRAY16LE"}, {33, "YUV440P"}, {34, "YUVJ440P"}, {35, "YUVA420P"}, {41, "RGB48BE"},
        {42, "RGB48LE"}, {43, "RGB565BE"}, {44, "RGB565LE"}, {45, "RGB555BE"}, {46, "RGB555LE"},
        {47, "BGR565BE"}, {48, "BGR565LE"}, {49, "BGR555BE"}, {50, "BGR555LE"}, {54, "YUV420P16LE"},
        {55, "YUV420P16BE"}, {56, "YUV422P16LE"}, {57, "YUV422P16BE"}, {58, "YUV444P16LE"},
        {59, "YUV444P16BE"}, {62, "RGB444LE"}, {63, "RGB444BE"}, {64, "BGR444LE"}, {65, "BGR444BE"},
        {66, "GRAY8A"}, {67, "BGR48BE"}, {68, "BGR48LE"}, {69, "YUV420P9BE"}, {70, "YUV420P9LE"},
        {71, "YUV420P10BE"}, {72, "YUV420P10LE"}, {73, "YUV422P10BE"}, {74, "YUV422P10LE"},
        {75, "YUV444P9BE"}, {76, "YUV444P9LE"}, {77, "YUV444P10BE"}, {78, "YUV444P10LE"}, {79, "YUV422P9BE"},
        {80, "YUV422P9LE"}, {82, "GBRP"}, {83, "GBRP9BE"}, {84, "GBRP9LE"}, {85, "GBRP10BE"},
        {86, "GBRP10LE"}, {87, "GBRP16BE"}, {88, "GBRP16LE"}, {89, "YUVA422P_LIBAV"}, {90, "YUVA444P_LIBAV"},
        {91, "YUVA420P9BE"}, {92, "YUVA420P9LE"}, {93, "YUVA422P9BE"}, {94, "YUVA422P9LE"},
        {95, "YUVA444P9BE"}, {96, "YUVA444P9LE"}, {97, "YUVA420P10BE"}, {98, "YUVA420P10LE"},
        {99, "YUVA422P10BE"}, {100, "YUVA422P10LE"}, {101, "YUVA444P10BE"}, {102, "YUVA444P10LE"},
        {103, "YUVA420P16BE"}, {104, "YUVA420P16LE"}, {105, "YUVA422P16BE"}, {106, "YUVA422P16LE"},
        {107, "YUVA444P16BE"}, {108, "YUVA444P16LE"}, {110, "XYZ12LE"}, {111, "XYZ12BE"}, {291, "RGBA64BE"},
        {292, "RGBA64LE"}, {293, "BGRA64BE"}, {294, "BGRA64LE"}, {295, "0RGB"}, {296, "RGB0"}, {297, "0BGR"},
        {298, "BGR0"}, {299, "YUVA444P"}, {300, "YUVA422P"}, {301, "YUV420P12BE"}, {302, "YUV420P12LE"},
        {303, "YUV420P14BE"}, {304, "YUV420P14LE"}, {305, "YUV422P12BE"}, {306, "YUV422P12LE"},
        {307, "YUV422P14BE"}, {308, "YUV422P14LE"}, {309, "YUV444P12BE"}, {310, "YUV444P12LE"},
        {311, "YUV444P14BE"}, {312, "YUV444P14LE"}, {313, "GBRP12BE"}, {314, "GBRP12LE"}, {315, "GBRP14BE"},
        {316, "GBRP14LE"}, {317, "GBRAP"}, {318, "GBRAP16BE"}, {319, "GBRAP16LE"}, {320, "YUVJ411P"},
        {321, "BAYER_BGGR8"}, {322, "BAYER_RGGB8"}, {323, "BAYER_GBRG8"}, {324, "BAYER_GRBG8"},
        {325, "BAYER_BGGR16LE"}, {326, "BAYER_BGGR16BE"}, {327, "BAYER_RGGB16LE"}, {328, "BAYER_RGGB16BE"},
        {329, "BAYER_GBRG16LE"}, {330, "BAYER_GBRG16BE"}, {331, "BAYER_GRBG16LE"}, {332, "BAYER_GRBG16BE"},
        {-1, "NONE"},
        };
        Pixel_format_table made;
        // Rows are written number first, but the table takes the name first: name is its "first"
        // side and number its "second", which is why the lookups below call second() and
        // find_first(). A new row needs a name and a number that no other row has. NONE comes last
        // although -1 is the lowest number.
        for (const auto& row : rows)
            made.insert(row.name, row.number);
        return made;
    }();
    return table;
}

int pixel_format_number(const std::string& name)
{
    // The name is passed on as given, with no case folding here: "NV12" gives 25.
    return pixel_format_table().second(name);
}

std::optional<std::string> pixel_format_name(int number)
{
    // A gap such as 15 yields null and so nullopt, while -1 is a real row and yields "NONE". The
    // name is copied out, so the caller's string doesn't depend on the table.
    if (const std::string* name = pixel_format_table().find_first(number))
        return *name;
    return std::nullopt;
}

} // namespace keldo::pb::container
