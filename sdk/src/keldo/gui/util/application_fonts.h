// The fonts that the GUI's resources carry, added to the application's font
// database (QFontDatabase ids; -1 for a font that did not load).
#pragma once

#include <QVector>

namespace keldo::gui::util
{

// The twelve styles of Source Sans Pro (":/font/SourceSansPro/..."), Bold
// first, in the order the main window adds them.
QVector<int> add_source_sans_pro_fonts();
// The icon font of MaterialSymbolic.js, family icon_font_family().
int add_icon_font();

} // namespace keldo::gui::util
