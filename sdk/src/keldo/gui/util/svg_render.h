// SVG pictures as pixmaps for widgets and models.
#pragma once

#include <QColor>
#include <QPixmap>

#include <string>

namespace keldo::gui::util
{

QPixmap render_svg_text(const std::string& svg, int width, int height);
// A file that does not open gives a transparent pixmap.
QPixmap render_svg_file(const std::string& path, int width, int height);
// The same on a background colour.
QPixmap render_svg_file_on_colour(const std::string& path, int width, int height, const QColor& background);

} // namespace keldo::gui::util
