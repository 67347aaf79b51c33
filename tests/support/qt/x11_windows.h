// The top-level windows of another program on the test's X display (the
// virtual one of run_under_xvfb.sh), as a window manager sees them, and the
// close a window manager sends (WM_DELETE_WINDOW). One connection per object;
// objects may be used on threads of their own. A window that goes while it is
// looked at is passed over. Header only: its users link X11.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// X's macros that would rename GoogleTest's type None and function Bool.
#undef None
#undef Bool

#include <sys/types.h>

#include <cstring>
#include <string>
#include <vector>

namespace keldo::test::qt
{

class X11_windows
{
  public:
    X11_windows() : display_(open_display()) {}
    ~X11_windows()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    X11_windows(const X11_windows&) = delete;
    X11_windows& operator=(const X11_windows&) = delete;

    bool open() const { return display_ != nullptr; }

    // The mapped top-level windows of the process whose title begins with
    // the text (_NET_WM_PID, which Qt sets).
    std::vector<Window> shown(pid_t pid, const std::string& title_start)
    {
        std::vector<Window> found;
        if (display_ == nullptr)
            return found;
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
            return found;
        for (unsigned int i = 0; i < count; ++i)
        {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                                   &items, &after, &value) != Success ||
                value == nullptr)
                continue;
            const long owner = items == 1 ? *reinterpret_cast<long*>(value) : 0;
            XFree(value);
            if (owner != pid)
                continue;
            XWindowAttributes attributes{};
            char* name = nullptr;
            if (XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable && XFetchName(display_, children[i], &name) != 0 &&
                name != nullptr)
            {
                if (std::strncmp(name, title_start.c_str(), title_start.size()) == 0)
                    found.push_back(children[i]);
            }
            if (name != nullptr)
                XFree(name);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // WM_DELETE_WINDOW, as a window manager asks a window to close.
    void close(Window window)
    {
        if (display_ == nullptr)
            return;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

  private:
    static Display* open_display()
    {
        static const bool ready = []
        {
            XInitThreads();
            // The default handler ends the program: a window of another
            // program may go between two requests about it.
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            return true;
        }();
        (void)ready;
        return XOpenDisplay(nullptr);
    }

    Display* display_;
};

} // namespace keldo::test::qt
