// SVG pictures as pixmaps for widgets and models.
#pragma once

#include "keldo/util/xml_depth.h"

#include <QColor>
#include <QPixmap>

#include <cstddef>
#include <string>

namespace keldo::gui::util
{

// Icons come with component descriptions from services and plugins. They
// are read by Qt's XML reader, as the SVG renderer reads them, and refused
// where the reader finds more than an icon needs. Larger than any icon of
// the system, by far. What is within these bounds may still cost much to
// draw: the icon workers draw it under a deadline (svg_icon_drawing.h).
constexpr std::size_t svg_icon_max_bytes = 256 * 1024;
constexpr std::size_t svg_icon_max_attributes_per_element = 256;
constexpr std::size_t svg_icon_max_depth = keldo::util::xml_max_depth;
constexpr std::size_t svg_icon_max_elements = 8192;
// Attributes named href (xlink:href among them) and url( in attribute
// values and style text: each makes the renderer draw or resolve another
// element again.
constexpr std::size_t svg_icon_max_references = 512;
// Pixels of a picture an <image> embeds (64 MiB once decoded).
constexpr std::size_t svg_icon_max_picture_pixels = 4096 * 4096;

// Whether the text is well-formed XML within the bounds, as Qt's XML reader
// counts them: at most svg_icon_max_bytes, no element deeper than
// svg_icon_max_depth (the root is the first level), at most
// svg_icon_max_elements elements, svg_icon_max_references references and
// svg_icon_max_attributes_per_element attributes (namespace declarations
// included) on an element; every <image> embeds its picture (base64 data of
// at most svg_icon_max_picture_pixels, as its header tells) and names no
// file; and no DOCTYPE but the plain SVG 1.1 one, without
// an internal subset, that exported icons (and the system's own) carry.
// Before the reader sees the text, its tags are scanned for '=' outside
// quoted values: the reader's cost grows with the square of one element's
// attributes, and without a DOCTYPE the scan reads every tag as the reader
// does ('<' only opens markup, comments, CDATA and processing instructions
// end where the reader ends them), counting at least as many.
bool svg_icon_within_bounds(const std::string& svg);

// Draws nothing (a transparent pixmap) for text beyond the icon bounds.
QPixmap render_svg_text(const std::string& svg, int width, int height);
// A file that does not open gives a transparent pixmap.
QPixmap render_svg_file(const std::string& path, int width, int height);
// The same on a background colour.
QPixmap render_svg_file_on_colour(const std::string& path, int width, int height, const QColor& background);

} // namespace keldo::gui::util
