// Draws one view of a projection scene into its layer of the scene's array
// texture: the camera's live picture re-projected by the view's generated
// program. Lives on the Qt Quick render thread and reaches its view only in
// the scene renderer's synchronize, while the GUI thread is blocked.
#pragma once

#include "keldo/prj/model/elements.h"
#include "keldo/prj/qt/scenegraph/view_shader_state.h"

#include <QObject>
#include <QOpenGLShaderProgram>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

class QOpenGLTexture;
class QQuickItem;
class QSGTextureProvider;

namespace keldo::prj::qt::model
{
class QView;
}

namespace keldo::prj::qt::scenegraph
{

// What a view renderer needs of its view, taken while the GUI thread is
// blocked: a deep copy of the model view (its camera with the camera's
// elements) and the texture provider of the camera's source item.
struct View_snapshot
{
    keldo::prj::model::View view;
    QSGTextureProvider* provider = nullptr;
};

// A deep copy of the model view as far as drawing needs it; the provider is
// left out.
keldo::prj::model::View copy_for_drawing(const keldo::prj::model::View& view);

// Takes the snapshot of a view on the render thread while the GUI thread is
// blocked (synchronize).
View_snapshot take_snapshot(model::QView& view);

// For tests: rewrites the view program's sources before they are compiled
// (for example so that a view program fails to link). Empty: unchanged.
using View_sources_filter = std::function<void(View_sources&)>;
void set_view_sources_filter(View_sources_filter filter);

class QViewRenderer : public QObject
{
    Q_OBJECT

  public:
    // The view's guard was taken in synchronize; it is only copied here.
    QViewRenderer(const QPointer<model::QView>& view, const View_snapshot& snapshot, const QRectF& rectangle,
                  int layer_index, QOpenGLTexture* layer_texture);
    ~QViewRenderer() override;

    // The framebuffer over the layer, the program, the camera's source. The
    // caller has bound the quad buffer.
    void initialize(const View_snapshot& snapshot);
    // A new snapshot of the view, in synchronize while the GUI thread is
    // blocked: the values of the uniforms and the camera's source change,
    // the program stays.
    void update();
    // Brings a source that is drawn on demand (a layer, a shader effect
    // source) up to date for this frame; on the render thread.
    void update_source_texture();
    // Clears the layer and prepares its pass; true when there is a picture
    // to draw (the caller draws the quad).
    bool render();

    int layer_index() const { return layer_index_; }

  private slots:
    void textureProviderDestroyed(QObject* t_textureProvider);

  private:
    void keep_provider(QSGTextureProvider* provider);

    QPointer<model::QView> view_;
    keldo::prj::model::View snapshot_;
    View_shader_state state_;
    int layer_index_ = 0;
    std::unique_ptr<QOpenGLTexture> layer_texture_;
    QRectF rectangle_;
    unsigned int framebuffer_ = 0;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    bool program_usable_ = false;
    QSGTextureProvider* provider_ = nullptr;
};

} // namespace keldo::prj::qt::scenegraph
