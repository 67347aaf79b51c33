// The QML image provider that draws one glyph of the icon font
// ("image://icon_provider/symbol/<glyph>", mirrored with a "/mirror" suffix).
#pragma once

#include "keldo/gui/util/image_provider.h"

#include <QObject>

namespace keldo::gui::util
{

// The family of the icon font that MaterialSymbolic.js indexes.
const QString& icon_font_family();

class Font_icon_provider : public QObject, public Image_provider
{
    Q_OBJECT

  public:
    Font_icon_provider();

    // A size of 0 or less is 512; an id without "symbol/" gives a transparent image.
    QImage requestImage(const QString& id, QSize* size, const QSize& requested_size) override;
};

} // namespace keldo::gui::util
