/*
 * Joins adjacent raw string literals into one SVG document and hands it out as a string.
 */
#include "aravis_options.h"

namespace keldo::xtn::aravis
{

std::string aravis_component_icon()
{
    // An industrial camera body with its lens and a network plug, in blue.
    static const char* const icon =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="800" viewBox="0 0 64 64">)svg"
        R"svg(<rect x="2" y="2" width="60" height="60" rx="8" fill="#e8f0fa"/>)svg"
        R"svg(<rect x="10" y="18" width="34" height="28" rx="3" fill="#2a5d9f"/>)svg"
        R"svg(<rect x="44" y="24" width="8" height="16" rx="1" fill="#1d4477"/>)svg"
        R"svg(<circle cx="27" cy="32" r="9" fill="#dfe9f6" stroke="#1d4477" stroke-width="2"/>)svg"
        R"svg(<circle cx="27" cy="32" r="4" fill="#1d4477"/>)svg"
        R"svg(<path d="M52 32h6M58 28v8" stroke="#1d4477" stroke-width="2" fill="none"/>)svg"
        R"svg(<text x="32" y="56" font-family="sans-serif" font-size="8" text-anchor="middle" fill="#1d4477">GenICam</text>)svg"
        R"svg(</svg>)svg";
    // Each call copies the text, so a caller may change its own. The pieces are joined with
    // nothing between them, so an element split over two pieces needs its separating space inside
    // one.
    return std::string(icon);
}

} // namespace keldo::xtn::aravis
