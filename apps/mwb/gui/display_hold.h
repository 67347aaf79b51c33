// The X display that the program's windows go to, reached before the
// application object is made and held until it has connected. Qt's xcb
// platform tries once and ends the program (SIGABRT) when it is refused, as
// an X server refuses the connections that come while it starts anew after
// its last client went (Xvfb beside tools that look at the display).
#pragma once

#include <chrono>
#include <string>

struct xcb_connection_t;

namespace keldo::app::mwb::gui
{

class Display_hold
{
  public:
    // Connects to the display (DISPLAY) when Qt is to show the windows there
    // (QT_QPA_PLATFORM empty or naming xcb first), trying again for up to
    // the patience while the display refuses; nothing for other platforms.
    explicit Display_hold(std::chrono::milliseconds patience = std::chrono::seconds(5));
    ~Display_hold();
    Display_hold(const Display_hold&) = delete;
    Display_hold& operator=(const Display_hold&) = delete;

    // False when the windows go to an X display and none could be reached:
    // error() says why, and the program ends before Qt would abort it.
    bool reached() const { return error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    xcb_connection_t* connection_ = nullptr;
    std::string error_;
};

} // namespace keldo::app::mwb::gui
