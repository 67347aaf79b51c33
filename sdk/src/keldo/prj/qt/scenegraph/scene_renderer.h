// Draws a projection scene into its item's framebuffer: every view renders
// its camera into one layer of a shared array texture, and a composite
// program lays the layers over each other. Lives on the Qt Quick render
// thread; the scene, its views, their cameras and source items are read only
// in synchronize, while the GUI thread is blocked.
#pragma once

#include "keldo/prj/qt/scenegraph/view_renderer.h"

#include <QOpenGLBuffer>
#include <QOpenGLShaderProgram>
#include <QPointer>
#include <QQuickFramebufferObject>
#include <QRectF>

#include <memory>
#include <vector>

class QOpenGLTexture;
class QQuickWindow;

namespace keldo::prj::qt::model
{
class QScene;
}

namespace keldo::prj::qt::scenegraph
{

class QSceneRenderer : public QQuickFramebufferObject::Renderer
{
  public:
    explicit QSceneRenderer(model::QScene* scene);
    ~QSceneRenderer() override;

  protected:
    void render() override;
    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override;
    void synchronize(QQuickFramebufferObject* item) override;

  private:
    struct Pending_view
    {
        QPointer<model::QView> view;
        View_snapshot snapshot;
    };

    void initialize_step();
    void draw_step();
    void release_gl();
    // Follows the window's beforeRendering on the render thread, where the
    // views' sources that are drawn on demand are brought up to date.
    void follow_window(QQuickWindow* window);

    void (QSceneRenderer::*render_step_)() = &QSceneRenderer::initialize_step;
    model::QScene* scene_ = nullptr;
    QRectF rectangle_;
    std::unique_ptr<QOpenGLShaderProgram> composite_;
    std::unique_ptr<QOpenGLBuffer> quad_;
    std::unique_ptr<QOpenGLTexture> layers_;
    std::vector<std::unique_ptr<QViewRenderer>> view_renderers_;
    // Taken in synchronize for the next initialise step.
    std::vector<Pending_view> pending_;
    std::size_t model_view_count_ = 0;
    bool texture_follows_item_size_ = false;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection before_rendering_;
};

} // namespace keldo::prj::qt::scenegraph
