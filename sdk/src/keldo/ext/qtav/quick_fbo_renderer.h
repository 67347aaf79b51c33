// A renderer that is a Qt Quick item: it draws the newest frame into its
// framebuffer object on the scene graph's render thread, over its
// background colour and shaped by its fill mode.
#pragma once

#include "keldo/ext/qtav/video_renderer.h"

#include <QColor>
#include <QQuickFramebufferObject>

namespace keldo::ext::qtav
{

class QuickFBORenderer : public QQuickFramebufferObject, public VideoRenderer
{
    Q_OBJECT
    Q_PROPERTY(bool opengl READ isOpenGL WRITE setOpenGL NOTIFY openGLChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
  public:
    enum FillMode
    {
        Stretch = 0,
        PreserveAspectFit = 1,
        PreserveAspectCrop = 2,
    };
    Q_ENUM(FillMode)

    explicit QuickFBORenderer(QQuickItem* parent = nullptr);

    Renderer* createRenderer() const override;

    bool isOpenGL() const { return opengl_; }
    void setOpenGL(bool opengl);
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color);
    FillMode fillMode() const { return fill_mode_; }
    void setFillMode(FillMode mode);

  signals:
    void openGLChanged();
    void backgroundColorChanged();
    void fillModeChanged();

  protected:
    // Asks the scene graph for a new picture, from the GUI thread.
    void frame_received() override;

  private:
    bool opengl_ = true;
    QColor background_ = Qt::black;
    FillMode fill_mode_ = PreserveAspectFit;
};

} // namespace keldo::ext::qtav
