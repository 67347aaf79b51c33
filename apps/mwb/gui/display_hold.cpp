/*
 * Opens an X connection of its own, retrying until a deadline, and closes it on destruction. The
 * outcome is kept as either an open connection or an error text; for platforms other than xcb both
 * stay empty, which counts as reached.
 */
#include "display_hold.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>
#include <thread>

namespace keldo::app::mwb::gui
{
namespace
{

// Qt's choice of platform on this system: the first of QT_QPA_PLATFORM's
// entries, xcb when it names none.
bool windows_go_to_x()
{
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || *chosen == '\0')
        return true;
    const std::string_view first = std::string_view(chosen).substr(0, std::string_view(chosen).find(';'));
    // Drops the platform's parameters after the colon: "xcb:a=b;wayland" gives "xcb:a=b" and then
    // "xcb", so true, while "offscreen;xcb" gives false.
    return first.substr(0, first.find(':')) == "xcb";
}

std::string display_name()
{
    const char* name = std::getenv("DISPLAY");
    return name != nullptr ? name : "";
}

} // namespace

Display_hold::Display_hold(std::chrono::milliseconds patience)
{
    if (!windows_go_to_x())
        return;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;)
    {
        connection_ = xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even on failure, so the error must be asked for, and a
        // failed connection still needs xcb_disconnect to free it.
        const int error = xcb_connection_has_error(connection_);
        if (error == 0)
            return;
        xcb_disconnect(connection_);
        connection_ = nullptr;
        // A name that does not parse (no DISPLAY) does not come right.
        if (error == XCB_CONN_CLOSED_PARSE_ERR)
        {
            error_ = "Cannot connect to the X display '" + display_name() + "': its name is not valid.";
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            error_ = "Cannot connect to the X display '" + display_name() +
                     "': it refused every connection for " + std::to_string(patience.count() / 1000) + " s.";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Display_hold::~Display_hold()
{
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

} // namespace keldo::app::mwb::gui
