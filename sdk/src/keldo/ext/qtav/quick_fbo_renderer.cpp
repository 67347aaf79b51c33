#include "keldo/ext/qtav/quick_fbo_renderer.h"

#include <QMetaObject>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPainter>

namespace keldo::ext::qtav
{
namespace
{
// Runs on the render thread; synchronize runs while the GUI thread is blocked.
class Frame_renderer : public QQuickFramebufferObject::Renderer
{
  public:
    void synchronize(QQuickFramebufferObject* item) override
    {
        auto* renderer = static_cast<QuickFBORenderer*>(item);
        QImage image = renderer->take_new_frame_image();
        if (!image.isNull())
            image_ = std::move(image);
        background_ = renderer->backgroundColor();
        fill_mode_ = renderer->fillMode();
        aspect_ratio_ = renderer->outAspectRatioMode() == VideoRenderer::CustomAspectRatio
                            ? renderer->outAspectRatio()
                            : 0.0;
    }

    void render() override
    {
        QOpenGLFramebufferObject* target = framebufferObject();
        QOpenGLPaintDevice device(target->size());
        // QPainter draws from the top row, the item's texture starts at the
        // bottom row (OpenGL's origin): without the flip the picture shows
        // upside down.
        device.setPaintFlipped(true);
        QPainter painter(&device);
        const QRect area(QPoint(0, 0), target->size());
        painter.fillRect(area, background_);
        if (!image_.isNull())
            painter.drawImage(placement(area), image_);
        painter.end();
    }

  private:
    QRect placement(const QRect& area) const
    {
        if (fill_mode_ == QuickFBORenderer::Stretch)
            return area;
        QSize size = image_.size();
        if (aspect_ratio_ > 0.0)
            size.setWidth(static_cast<int>(size.height() * aspect_ratio_));
        size.scale(area.size(), fill_mode_ == QuickFBORenderer::PreserveAspectFit
                                    ? Qt::KeepAspectRatio
                                    : Qt::KeepAspectRatioByExpanding);
        QRect placed(QPoint(0, 0), size);
        placed.moveCenter(area.center());
        return placed;
    }

    QImage image_;
    QColor background_;
    QuickFBORenderer::FillMode fill_mode_ = QuickFBORenderer::PreserveAspectFit;
    qreal aspect_ratio_ = 0.0;
};
} // namespace

// The renderer paints flipped (see Frame_renderer::render), so the texture
// needs no mirroring.
QuickFBORenderer::QuickFBORenderer(QQuickItem* parent) : QQuickFramebufferObject(parent) {}

QQuickFramebufferObject::Renderer* QuickFBORenderer::createRenderer() const
{
    return new Frame_renderer();
}

void QuickFBORenderer::setOpenGL(bool opengl)
{
    if (opengl_ == opengl)
        return;
    opengl_ = opengl;
    emit openGLChanged();
}

void QuickFBORenderer::setBackgroundColor(const QColor& color)
{
    if (background_ == color)
        return;
    background_ = color;
    emit backgroundColorChanged();
    update();
}

void QuickFBORenderer::setFillMode(FillMode mode)
{
    if (fill_mode_ == mode)
        return;
    fill_mode_ = mode;
    emit fillModeChanged();
    update();
}

void QuickFBORenderer::frame_received()
{
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

} // namespace keldo::ext::qtav
