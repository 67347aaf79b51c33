/*
 * Holds the extension's icon as SVG text inside the program, so no image file is needed at run
 * time, and hands it out as a string.
 */
#include "ffmpeg_component_icon.h"

namespace keldo::xtn::ffmpeg
{

// The compiler joins the adjacent literals with nothing between them, and the cuts fall anywhere:
// the first piece ends in "radial" and the second starts with "Gradient". A space added at a cut
// would land inside a word or number. The svg delimiter is needed because the text has a
// parenthesis followed by a quote, after url(#g), which would end a plain raw string. The view box
// runs from -5 to 65 on both axes, so its centre is 30,30, the centre of the gradient too, and one
// unit is 800 / 70, about 11.4 pixels.
std::string ffmpeg_component_icon()
{
    // 2131 bytes: a film frame with a play sign, a ring, a waveform and level
    // bars, on a radial white-to-green gradient.
    static const char* const icon =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="800" viewBox="-5 -5 70 70"><defs><radial)svg"
        R"svg(Gradient id="g" cx="30" cy="30" r="34" gradientUnits="userSpaceOnUse"><stop offset="0" stop-color="#)svg"
        R"svg(ffffff"/><stop offset="1" stop-color="#2e9e4f"/></radialGradient></defs><rect x="-5" y="-5" width="7)svg"
        R"svg(0" height="70" rx="8" fill="url(#g)"/><path fill="none" stroke="#1b6e34" stroke-width="2.5" d="M6 12)svg"
        R"svg(h48v36H6z"/><path fill="#1b6e34" d="M8 7h4v3h-4zM8 50h4v3h-4zM16 7h4v3h-4zM16 50h4v3h-4zM24 7h4v3h-4)svg"
        R"svg(zM24 50h4v3h-4zM32 7h4v3h-4zM32 50h4v3h-4zM40 7h4v3h-4zM40 50h4v3h-4zM48 7h4v3h-4zM48 50h4v3h-4z"/><)svg"
        R"svg(path fill="#24873f" d="M23 20v20l17-10z"/><path fill="none" stroke="#24873f" stroke-width="1.2" d="M)svg"
        R"svg(8 57 q2 -3 4 0 t4 0 q2 -3 4 0 t4 0 q2 -3 4 0 t4 0 q2 -3 4 0 t4 0 q2 -3 4 0 t4 0"/><path fill="none" )svg"
        R"svg(stroke="#3fb862" stroke-width="1.4" stroke-linecap="round" d="M43.00 30.00L46.00 30.00M41.26 36.50L4)svg"
        R"svg(3.86 38.00M36.50 41.26L38.00 43.86M30.00 43.00L30.00 46.00M23.50 41.26L22.00 43.86M18.74 36.50L16.14)svg"
        R"svg( 38.00M17.00 30.00L14.00 30.00M18.74 23.50L16.14 22.00M23.50 18.74L22.00 16.14M30.00 17.00L30.00 14.)svg"
        R"svg(00M36.50 18.74L38.00 16.14M41.26 23.50L43.86 22.00"/><path fill="none" stroke="#1b6e34" stroke-width)svg"
        R"svg(="2" d="M10 4v-2M14 4v-4M18 4v-6M22 4v-3M26 4v-7M30 4v-5M34 4v-2M38 4v-6M42 4v-4M46 4v-3M50 4v-5"/><)svg"
        R"svg(path fill="none" stroke="#2e9e4f" stroke-width="0.8" d="M50.00 30.00L49.75 33.13L49.02 36.18L47.82 3)svg"
        R"svg(9.08L46.18 41.76L44.14 44.14L41.76 46.18L39.08 47.82L36.18 49.02L33.13 49.75L30.00 50.00L26.87 49.75)svg"
        R"svg(L23.82 49.02L20.92 47.82L18.24 46.18L15.86 44.14L13.82 41.76L12.18 39.08L10.98 36.18L10.25 33.13L10.)svg"
        R"svg(00 30.00L10.25 26.87L10.98 23.82L12.18 20.92L13.82 18.24L15.86 15.86L18.24 13.82L20.92 12.18L23.82 1)svg"
        R"svg(0.98L26.87 10.25L30.00 10.00L33.13 10.25L36.18 10.98L39.08 12.18L41.76 13.82L44.14 15.86L46.18 18.24)svg"
        R"svg(L47.82 20.92L49.02 23.82L49.75 26.87L50.00 30.00L49.75 33.13L49.02 36.18L47.82 39.08L46.18 41.76L44.)svg"
        R"svg(14 44.14L41.76 46.18L39.08 47.82L36.18 49.02L33.13 49.75L30.00 50.00L26.87 49.75L23.82 49.02L20.92 4)svg"
        R"svg(7.82L18.24 46.18L15.86 44.14L13.82 41.76L12.18 39.08L10.98 36.18L10.25 33.13L10.00 30.00L10.25 26.87)svg"
        R"svg(L10.98 23.82         z"/></svg>)svg";
    // The pointer becomes a std::string here, which copies the text up to its terminating null.
    return icon;
}

} // namespace keldo::xtn::ffmpeg
