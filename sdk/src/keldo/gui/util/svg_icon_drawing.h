// Icons from outside (component descriptions, discovered systems) drawn on a
// few workers of their own, never on the caller's thread: what an icon costs
// is known only by drawing it. Qt's renderer cannot be interrupted, so each
// worker draws in a process of its own (keldo_gui_icon_drawer, beside this
// library), which is ended when its icon is not drawn by the deadline: no
// icon costs more than its deadline, and the next icon has its worker.
#pragma once

#include <QImage>
#include <QSize>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace keldo::gui::util
{

// An icon not drawn this long after it was asked for is given up: its caller
// gets the outcome late and goes on.
constexpr std::chrono::milliseconds svg_icon_deadline{1500};
// Icons drawn at once; icons asked for while all are held wait, at most
// until their deadline.
constexpr int svg_icon_workers = 2;
// Icons waiting for a worker; one asked for beyond that is given up at once.
constexpr std::size_t svg_icon_max_waiting = 256;
// How long the application's end waits for its workers to let go of the
// drawings it ends then.
constexpr std::chrono::seconds svg_icon_close_wait{5};
// The largest side drawn (a picture of at most 4 MiB); a larger request is
// drawn at that size, its aspect kept.
constexpr int svg_icon_max_side = 1024;

enum class Svg_icon_outcome
{
    drawn,
    // Beyond the icon bounds or no SVG (svg_render.h), or its drawing failed
    // (the drawer could not start or ended on it): nothing drawn.
    refused,
    // Not drawn by the deadline, or not even waiting (too many wait).
    late,
};

// The size that an icon asked for at `requested` is drawn at.
QSize svg_icon_size(QSize requested);

// Draws the icon at the size (svg_icon_size) on a worker; done is called once,
// on a worker or on the deadline's thread, with the outcome and, when drawn,
// the picture (transparent around the icon). The name is the icon's for the
// line that tells of icons given up.
using Svg_icon_done = std::function<void(Svg_icon_outcome outcome, const QImage& image)>;
void draw_svg_icon(std::shared_ptr<const std::string> svg, QSize size, std::string name, Svg_icon_done done);

} // namespace keldo::gui::util
