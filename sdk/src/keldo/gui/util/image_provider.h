// The base of the GUI's QML image providers: they draw images, and pixmaps
// and textures are made from those.
#pragma once

#include <QQuickImageProvider>

namespace keldo::gui::util
{

// An image provider that makes pixmaps and textures from its requestImage.
class Image_provider : public QQuickImageProvider
{
  public:
    Image_provider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    Image_provider(ImageType type, Flags flags) : QQuickImageProvider(type, flags) {}

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requested_size) override;
    QQuickTextureFactory* requestTexture(const QString& id, QSize* size,
                                         const QSize& requested_size) override;
};

} // namespace keldo::gui::util
