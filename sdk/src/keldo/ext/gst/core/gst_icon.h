// The drawing of the application source and sink components: the letters
// "gst" (g black, s and t grey) over three wavy strokes in red, green and
// blue, with a bold teal caption below.
#pragma once

#include <string>

namespace keldo::ext::gst::core
{

inline std::string gst_caption_icon(const std::string& caption)
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">)"
           R"(<path d="M62 40a18 18 0 1 0 0 36h18V40zm18 36v14a18 18 0 0 1-30 8" fill="none" stroke="#000" )"
           R"(stroke-width="8"/><path d="M122 44q-24-4-24 10t24 12-24 14m34-46h30m-15-10v48q0 8 10 8" )"
           R"(fill="none" stroke="#8C8C8C" stroke-width="8"/>)"
           R"(<path d="M30 120q20-15 40 0t40 0 40 0" fill="none" stroke="#FF3131" stroke-width="5"/>)"
           R"(<path d="M30 135q20-15 40 0t40 0 40 0" fill="none" stroke="#319831" stroke-width="5"/>)"
           R"(<path d="M30 150q20-15 40 0t40 0 40 0" fill="none" stroke="#3232CC" stroke-width="5"/>)"
           R"(<text x="100" y="190" font-family="Helvetica, Arial, sans-serif" font-weight="bold" )"
           R"(font-size="28" text-anchor="middle" fill="#008080">)" +
           caption + "</text></svg>";
}

} // namespace keldo::ext::gst::core
