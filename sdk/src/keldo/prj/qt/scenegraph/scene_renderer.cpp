/*
 * Composes the views of a scene into the item's framebuffer, in two steps that render_step_
 * switches between. While the GUI thread is blocked, synchronize copies what drawing needs;
 * initialize_step then builds the array texture, the composite program and one view renderer per
 * layer. From then on draw_step lays the layers over each other and afterwards lets the views fill
 * them again, so a view's picture reaches the item one frame later. When the scene asks for it,
 * synchronize goes back to the initialise step.
 */
#include "keldo/prj/qt/scenegraph/scene_renderer.h"

#include "keldo/prj/qt/model/scene.h"
#include "keldo/prj/qt/model/view.h"

#include <QDebug>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLTexture>
#include <QQuickWindow>
#include <QScreen>

#include <array>
#include <cstdint>
#include <vector>

namespace keldo::prj::qt::scenegraph
{

namespace
{

// Two triangles over the whole target: the 6 positions, then the 6 texture
// coordinates.
constexpr std::array<float, 12> quad_positions{-1, -1, -1, 1, 1, 1, -1, -1, 1, -1, 1, 1};
constexpr std::array<float, 12> quad_coordinates{0, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1};
// 12 floats of 4 bytes make 48 bytes per array: the positions fill bytes 0 to 47, the texture
// coordinates bytes 48 to 95.
constexpr int quad_bytes = 96;
constexpr int coordinates_offset = 48;

// Without a screen the result is the invalid size (-1, -1), which createFramebufferObject sees as
// empty and replaces by the item's size.
QSizeF primary_screen_size()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? QSizeF(screen->size()) : QSizeF();
}

} // namespace

QSceneRenderer::QSceneRenderer(model::QScene* scene) : scene_(scene)
{
    rectangle_ =
        scene_ != nullptr ? QRectF(QPointF(0, 0), QSizeF(scene_->backBufferSize())) : QRectF(0, 0, 1, 1);
    // A back buffer without a useful area, such as 0 x 0, or a missing scene with its 1 x 1
    // rectangle takes the size of the primary screen.
    if (rectangle_.width() * rectangle_.height() <= 1)
        rectangle_.setSize(primary_screen_size());
}

QSceneRenderer::~QSceneRenderer()
{
    // Destroying the connection object does not disconnect it, and its lambda walks
    // view_renderers_ through this, so the link has to go before the renderers do.
    QObject::disconnect(before_rendering_);
    view_renderers_.clear();
    release_gl();
}

void QSceneRenderer::follow_window(QQuickWindow* window)
{
    // An unchanged window keeps its one connection; connecting on each synchronize would update
    // the sources several times a frame.
    if (window == window_)
        return;
    QObject::disconnect(before_rendering_);
    window_ = window;
    if (window == nullptr)
        return;
    // The window emits on the render thread, where this renderer lives and
    // is destroyed: the connection never outlives it.
    before_rendering_ = QObject::connect(
        window, &QQuickWindow::beforeRendering, window,
        [this]
        {
            for (auto& view_renderer : view_renderers_)
                view_renderer->update_source_texture();
        },
        Qt::DirectConnection);
}

void QSceneRenderer::release_gl()
{
    layers_.reset();
    quad_.reset();
    composite_.reset();
}

// Qt owns the returned framebuffer. The item's size is used only when the item asks for it or no
// screen size is known; otherwise the target is as large as the primary screen. It has no depth or
// stencil buffer, and draw_step turns both tests off.
QOpenGLFramebufferObject* QSceneRenderer::createFramebufferObject(const QSize& size)
{
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
    const QSize target = texture_follows_item_size_ ? size : primary_screen_size().toSize();
    return new QOpenGLFramebufferObject(target.isEmpty() ? size : target, format);
}

void QSceneRenderer::synchronize(QQuickFramebufferObject* item)
{
    if (scene_ == nullptr)
        return;
    texture_follows_item_size_ = item->textureFollowsItemSize();
    follow_window(item->window());
    if (scene_->needsReinitialize())
    {
        const QSizeF back_buffer(scene_->backBufferSize());
        if (!qFuzzyCompare(back_buffer.width(), rectangle_.width()) ||
            !qFuzzyCompare(back_buffer.height(), rectangle_.height()))
        {
            invalidateFramebufferObject();
            // The layers and the views' viewports follow the new size.
            if (back_buffer.width() * back_buffer.height() > 1)
                rectangle_.setSize(back_buffer);
        }
        // Only the step is chosen here; the OpenGL work waits for the next render. The existing
        // view renderers are not updated in this case because initialize_step replaces them.
        render_step_ = &QSceneRenderer::initialize_step;
        scene_->setNeedsReinitialize(false);
    }
    else if (render_step_ == &QSceneRenderer::draw_step)
    {
        for (auto& view_renderer : view_renderers_)
            view_renderer->update();
    }
    // The initialise step runs outside synchronize, on the render thread
    // while the GUI thread goes on: it works from what is taken here.
    if (render_step_ == &QSceneRenderer::initialize_step)
    {
        // Repeated on each synchronize until an initialise step gets through, so a scene that had
        // no views is picked up once it has some. Null views get no layer.
        pending_.clear();
        for (model::QView* view : scene_->viewList())
            if (view != nullptr)
                pending_.push_back({view, take_snapshot(*view)});
        model_view_count_ = scene_->scene() ? scene_->scene()->views.size() : 0;
    }
}

void QSceneRenderer::render()
{
    (this->*render_step_)();
}

// Each early return leaves render_step_ as it is, so the next render comes back here; only a full
// pass switches to draw_step.
void QSceneRenderer::initialize_step()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr)
        return;
    release_gl();
    composite_ = std::make_unique<QOpenGLShaderProgram>();

    const int width = static_cast<int>(rectangle_.width());
    const int height = static_cast<int>(rectangle_.height());
    const int layer_count = static_cast<int>(pending_.size());
    if (width * height * layer_count == 0)
    {
        // Nothing to compose: the item shows transparent until views come.
        view_renderers_.clear();
        context->functions()->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        context->functions()->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    layers_ = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2DArray);
    layers_->setFormat(QOpenGLTexture::RGBA8_UNorm);
    layers_->setSize(width, height);
    layers_->setLayers(layer_count);
    layers_->setAutoMipMapGenerationEnabled(false);
    layers_->setMinMagFilters(QOpenGLTexture::LinearMipMapLinear, QOpenGLTexture::Linear);
    if (!layers_->create())
        qDebug() << "creating failed";
    layers_->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    {
        // New texture storage has undefined content, and draw_step composes the layers before the
        // views have drawn for the first time: without the zeros that frame could show garbage.
        // One buffer serves all layers; for 1920 x 1080 it holds 8,294,400 bytes.
        const std::vector<unsigned char> zeros(
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        for (int layer = 0; layer < layer_count; ++layer)
            layers_->setData(0, layer, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, zeros.data());
    }

    const View_sources composite = composite_sources(model_view_count_, context->isOpenGLES());
    composite_->addCacheableShaderFromSourceCode(QOpenGLShader::Vertex,
                                                 QByteArray::fromStdString(composite.vertex));
    composite_->addCacheableShaderFromSourceCode(QOpenGLShader::Fragment,
                                                 QByteArray::fromStdString(composite.fragment));
    // Locations take effect at link time, so they are bound before it. The views' programs use the
    // same two, which lets one quad buffer feed them all.
    composite_->bindAttributeLocation("pos", 0);
    composite_->bindAttributeLocation("tex", 1);
    composite_->link();

    quad_ = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
    quad_->create();
    quad_->bind();
    quad_->allocate(quad_bytes);
    quad_->write(0, quad_positions.data(), coordinates_offset);
    quad_->write(coordinates_offset, quad_coordinates.data(), coordinates_offset);
    if (composite_->bind())
    {
        composite_->setUniformValue("sources", 0);
        composite_->setAttributeBuffer(0, GL_FLOAT, 0, 2, 0);
        composite_->setAttributeBuffer(1, GL_FLOAT, coordinates_offset, 2, 0);
        composite_->enableAttributeArray(0);
        composite_->enableAttributeArray(1);
        composite_->release();
    }
    quad_->release();

    view_renderers_.clear();
    layers_->bind();
    // Each view renderer gets, and then owns, a two-dimensional texture view of layer i alone, so
    // it can attach and clear its layer like an ordinary texture.
    for (int i = 0; i < layer_count; ++i)
    {
        QOpenGLTexture* layer =
            layers_->createTextureView(QOpenGLTexture::Target2D, QOpenGLTexture::RGBA8_UNorm, 0, 0, i, i);
        if (layer == nullptr)
        {
            qDebug() << "creating failed";
            view_renderers_.clear();
            layers_->release();
            return;
        }
        const Pending_view& pending = pending_[static_cast<std::size_t>(i)];
        view_renderers_.push_back(
            std::make_unique<QViewRenderer>(pending.view, pending.snapshot, rectangle_, i, layer));
    }
    layers_->release();

    // QViewRenderer::initialize points its attributes into the buffer bound at that moment, so the
    // quad stays bound around the calls.
    quad_->bind();
    for (std::size_t i = 0; i < view_renderers_.size(); ++i)
        view_renderers_[i]->initialize(pending_[i].snapshot);
    quad_->release();
    pending_.clear();

    render_step_ = &QSceneRenderer::draw_step;
    draw_step();
}

void QSceneRenderer::draw_step()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr)
        return;
    QOpenGLExtraFunctions* gl = context->extraFunctions();
    // Qt has bound the item's framebuffer: the composite of the layers as
    // the views' passes of the previous frame left them.
    if (QOpenGLFramebufferObject* target = framebufferObject())
        gl->glViewport(0, 0, target->width(), target->height());
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glDisable(GL_STENCIL_TEST);
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (composite_->bind())
    {
        gl->glActiveTexture(GL_TEXTURE0);
        layers_->bind();
        quad_->bind();
        composite_->enableAttributeArray(0);
        composite_->enableAttributeArray(1);
        composite_->setAttributeBuffer(0, GL_FLOAT, 0, 2, 0);
        composite_->setAttributeBuffer(1, GL_FLOAT, coordinates_offset, 2, 0);
        gl->glDrawArrays(GL_TRIANGLES, 0, 6);
        layers_->release();
        composite_->release();
        quad_->release();
    }

    // The views now draw into their own framebuffers for the next frame. The quad is bound for
    // each of them, since glVertexAttribPointer records the buffer bound when it is called. When
    // render returns false the layer was only cleared and no quad is drawn.
    for (auto& view_renderer : view_renderers_)
    {
        quad_->bind();
        if (view_renderer->render())
        {
            gl->glEnableVertexAttribArray(0);
            gl->glEnableVertexAttribArray(1);
            gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
            gl->glVertexAttribPointer(
                1, 2, GL_FLOAT, GL_FALSE, 0,
                reinterpret_cast<const void*>(static_cast<std::intptr_t>(coordinates_offset)));
            gl->glDrawArrays(GL_TRIANGLES, 0, 6);
            gl->glUseProgram(0);
        }
    }
    quad_->release();
    // The passes above changed bindings that the scene graph does not know of, so the OpenGL state
    // is reset before Qt goes on drawing.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (window_)
        window_->resetOpenGLState();
    // Asks for another frame at once, so live sources keep moving even when nothing in the scene
    // changes.
    update();
}

} // namespace keldo::prj::qt::scenegraph
