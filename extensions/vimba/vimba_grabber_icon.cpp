#include "vimba_grabber.h"

namespace keldo::xtn::vimba
{

std::string vimba_grabber_icon()
{
    // A machine-vision camera seen from the front: body, lens and status light.
    static const char* const icon =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="800" viewBox="0 0 64 64">)svg"
        R"svg(<rect x="2" y="2" width="60" height="60" rx="8" fill="#f1f4e8"/>)svg"
        R"svg(<rect x="12" y="14" width="40" height="36" rx="4" fill="#3b4a1f"/>)svg"
        R"svg(<circle cx="32" cy="32" r="12" fill="#8aa542"/>)svg"
        R"svg(<circle cx="32" cy="32" r="7" fill="#1b2210"/>)svg"
        R"svg(<circle cx="46" cy="19" r="2" fill="#e05a2a"/>)svg"
        R"svg(</svg>)svg";
    return icon;
}

} // namespace keldo::xtn::vimba
