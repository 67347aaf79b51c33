/*
 * Answers pixmap and texture requests by converting what the subclass's requestImage returns; that
 * same call is also handed the size output to fill.
 */
#include "keldo/gui/util/image_provider.h"

namespace keldo::gui::util
{

QPixmap Image_provider::requestPixmap(const QString& id, QSize* size, const QSize& requested_size)
{
    return QPixmap::fromImage(requestImage(id, size, requested_size));
}

QQuickTextureFactory* Image_provider::requestTexture(const QString& id, QSize* size,
                                                     const QSize& requested_size)
{
    return QQuickTextureFactory::textureFactoryForImage(requestImage(id, size, requested_size));
}

} // namespace keldo::gui::util
