/*
 * Puts a provider's icon on a label, at once if the picture is known; otherwise a transparent
 * picture of the same size holds the place until image_ready brings the real one.
 */
#include "keldo/gui/util/svg_icon_label.h"

#include "keldo/gui/util/svg_image_provider.h"

#include <QLabel>
#include <QPixmap>

#include <memory>

namespace keldo::gui::util
{

void show_svg_icon(QLabel& label, Svg_image_provider& provider, const std::string& key, QSize size)
{
    const QImage image = provider.known_image(key, size);
    if (!image.isNull())
    {
        label.setPixmap(QPixmap::fromImage(image));
        return;
    }
    QImage empty(size, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    label.setPixmap(QPixmap::fromImage(empty));
    // Shared with the lambda, which needs the connection to end it but is created before connect
    // returns it.
    auto connection = std::make_shared<QMetaObject::Connection>();
    const QString wanted = QString::fromStdString(key);
    *connection = QObject::connect(&provider, &Svg_image_provider::image_ready, &label,
                                   [&label, &provider, key, wanted, size, connection](const QString& ready)
                                   {
                                       if (ready != wanted)
                                           return;
                                       const QImage drawn = provider.known_image(key, size);
                                       // image_ready names only the key, so it may announce
                                       // another size of this icon; the label then keeps
                                       // listening.
                                       if (drawn.isNull())
                                           return;
                                       label.setPixmap(QPixmap::fromImage(drawn));
                                       QObject::disconnect(*connection);
                                   });
}

} // namespace keldo::gui::util
