// SVG pictures as pixmaps for widgets and models.
#pragma once

#include "keldo/util/xml_depth.h"

#include <QColor>
#include <QPixmap>

#include <cstddef>
#include <string>

namespace keldo::gui::util
{

// Icons come with component descriptions from services and plugins: Qt's
// XML reader takes time quadratic in the attributes of one element, and its
// readers time and memory far beyond the text's size in deep nesting, so an
// icon is bounded before any reader sees it. Larger than any icon of the
// system, by far.
constexpr std::size_t svg_icon_max_bytes = 256 * 1024;
constexpr std::size_t svg_icon_max_attributes_per_element = 256;
constexpr std::size_t svg_icon_max_depth = keldo::util::xml_max_depth;

// Whether the text is within the bounds: at most svg_icon_max_bytes, no
// start tag with more than svg_icon_max_attributes_per_element attributes
// (counted at each '=' outside quoted values, which every attribute of
// well-formed XML has; '<' in comments and text may only count more), no
// element deeper than svg_icon_max_depth (the root is the first level;
// xml_depth.h), and no internal DTD declaring attribute defaults.
bool svg_icon_within_bounds(const std::string& svg);

// Draws nothing (a transparent pixmap) for text beyond the icon bounds.
QPixmap render_svg_text(const std::string& svg, int width, int height);
// A file that does not open gives a transparent pixmap.
QPixmap render_svg_file(const std::string& path, int width, int height);
// The same on a background colour.
QPixmap render_svg_file_on_colour(const std::string& path, int width, int height, const QColor& background);

} // namespace keldo::gui::util
