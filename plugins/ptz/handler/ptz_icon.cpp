#include "ptz_icon.h"

namespace keldo::cmp::plg::ptz::handler
{

const std::string& ptz_icon_svg()
{
    static const std::string icon =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="249.96" height="249.96" viewBox="0 0 1200 1200">)"
        R"(<rect x="330" y="330" width="540" height="300" rx="40" fill="#3c6e9f"/>)"
        R"(<circle cx="870" cy="480" r="110" fill="#d2691e"/>)"
        R"(<path d="M600 630v230M420 1000h360l-60-140H480z" fill="#3c6e9f" stroke="#3c6e9f" stroke-width="40"/>)"
        R"(<path d="M240 300a420 420 0 0 1 720 0M960 900a420 420 0 0 1-720 0" fill="none" stroke="#d2691e")"
        R"( stroke-width="36"/></svg>)";
    return icon;
}

} // namespace keldo::cmp::plg::ptz::handler
