/*
 * Draws the glyph named by the id centred on a transparent image. The text is measured once at a
 * trial size and then drawn at a size scaled to fill the requested width.
 */
#include "keldo/gui/util/font_icon_provider.h"

#include "keldo/gui/util/qt_boundary.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace keldo::gui::util
{

const QString& icon_font_family()
{
    static const QString family = QStringLiteral("Material Design Icons");
    return family;
}

Font_icon_provider::Font_icon_provider() = default;

QImage Font_icon_provider::requestImage(const QString& id, QSize* size, const QSize& requested_size)
{
    return guarded("Font_icon_provider::requestImage", QImage(),
                   [&]
                   {
                       // Each side falls back on its own: a request of 64 × 0 gives 64 × 512.
                       const int width = requested_size.width() > 0 ? requested_size.width() : 512;
                       const int height = requested_size.height() > 0 ? requested_size.height() : 512;
                       if (size != nullptr)
                           *size = QSize(width, height);
                       QImage image(width, height, QImage::Format_ARGB32);
                       // A new QImage holds uninitialised pixels, and the early returns below hand
                       // this image out as it is.
                       image.fill(Qt::transparent);
                       const bool mirror = id.endsWith(QLatin1String("/mirror"));
                       if (!id.startsWith(QLatin1String("symbol/")))
                           return image;
                       QString glyph = id;
                       // Leaves the bare glyph: "symbol/X/mirror" becomes "X".
                       glyph.remove(QStringLiteral("symbol/")).remove(QStringLiteral("/mirror"));

                       QFont font(icon_font_family());
                       font.setPointSize(height);
                       // Measured against the image, so that the point size is resolved at the
                       // resolution it is drawn with.
                       const qreal text_width = QFontMetricsF(font, &image).horizontalAdvance(glyph);
                       // An empty glyph has no width and would cause a division by zero below.
                       if (text_width <= 0)
                           return image;
                       // With a 64 × 64 image and a trial width of 128, the size is 64 / 128 * 64
                       // = 32 points. At least 1, since QFont refuses smaller sizes.
                       font.setPointSize(
                           std::max(1, static_cast<int>(std::floor(width / text_width * height))));
                       QPainter painter(&image);
                       painter.setRenderHint(QPainter::TextAntialiasing);
                       if (mirror)
                       {
                           // Together these map x to width - x; the flip alone would put the glyph
                           // left of the image.
                           painter.translate(width, 0);
                           painter.scale(-1, 1);
                       }
                       painter.setFont(font);
                       painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, glyph);
                       return image;
                   });
}

} // namespace keldo::gui::util
