// What the GUI and its icon drawer (keldo_gui_icon_drawer, a program of its
// own beside the GUI SDK's library) say to each other over two pipes: the
// GUI writes a request to the drawer's standard input, the drawer answers
// with the picture on its standard output, one icon at a time. The GUI ends
// the drawer when an icon is not drawn by its deadline: no drawing of an
// icon from outside outlasts it.
#pragma once

#include <cstdint>

namespace keldo::gui::util::icon_drawer
{

constexpr const char* program_name = "keldo_gui_icon_drawer";

constexpr std::uint32_t request_magic = 0x4b494331; // "KIC1"
constexpr std::uint32_t answer_magic = 0x4b494431;  // "KID1"

// Followed by `length` bytes of SVG text.
struct Request
{
    std::uint32_t magic;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t length;
};

// Followed by width x height pixels of QImage::Format_ARGB32, line by line,
// 4 bytes each, transparent where the icon draws nothing.
struct Answer
{
    std::uint32_t magic;
    std::uint32_t width;
    std::uint32_t height;
};

} // namespace keldo::gui::util::icon_drawer
