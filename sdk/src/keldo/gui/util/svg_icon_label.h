// A label that shows an icon of an SVG image provider once it is drawn.
#pragma once

#include <QSize>

#include <string>

class QLabel;

namespace keldo::gui::util
{

class Svg_image_provider;

// Shows the key's icon at the size now when it is drawn, else when the
// provider tells it is (while the label and the provider live).
void show_svg_icon(QLabel& label, Svg_image_provider& provider, const std::string& key, QSize size);

} // namespace keldo::gui::util
