// The icon of both Socket.IO components.
#pragma once

namespace keldo::cmp::plg::socketio
{

inline const char* socketio_icon()
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="38" height="38" viewBox="0 0 256 256" )"
           R"(preserveAspectRatio="xMinYMin meet"><title>socketio</title>)"
           R"(<path d="M128 0a128 128 0 1 0 0 256a128 128 0 1 0 0-256z" fill="#010101"/>)"
           R"(<path d="M128 24a104 104 0 1 0 0 208a104 104 0 1 0 0-208z" fill="#FFF"/>)"
           R"(<path d="M150 44L76 138h46l-16 74l74-94h-46z" fill="#010101"/></svg>)";
}

} // namespace keldo::cmp::plg::socketio
