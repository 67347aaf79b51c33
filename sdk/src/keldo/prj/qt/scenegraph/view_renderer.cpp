/*
 * Renders one view into its own layer of the array texture, working from copies so that the GUI
 * thread can go on meanwhile. take_snapshot collects a copy of the model view and the texture
 * provider of the camera's source; the constructor generates the program's code from the copy and
 * initialize compiles it. Later updates replace only the uniform values and the provider. In each
 * frame render clears the layer, binds program and texture and leaves drawing the quad to the
 * caller.
 */
#include "keldo/prj/qt/scenegraph/view_renderer.h"

#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/view.h"

#include <QDebug>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLTexture>
#include <QQuickItem>
#include <QSGDynamicTexture>
#include <QSGTexture>
#include <QSGTextureProvider>

#include <mutex>
#include <utility>

namespace keldo::prj::qt::scenegraph
{

namespace pm = keldo::prj::model;

namespace
{

// Held for each access to the filter, which may be set on one thread while initialize reads it on
// the render thread.
std::mutex filter_mutex;
View_sources_filter& sources_filter()
{
    static View_sources_filter filter;
    return filter;
}

// Copies one level: shared pointers inside the element still lead to the same objects, which is
// why copy_for_drawing replaces the camera's links one by one. A null link stays null.
template <typename T> std::shared_ptr<T> copy_of(const std::shared_ptr<T>& element)
{
    return element ? std::make_shared<T>(*element) : nullptr;
}

// The drawing needs only the imagery's form: embedded bytes are not copied.
std::shared_ptr<pm::Imagery> imagery_form(const std::shared_ptr<pm::Imagery>& imagery)
{
    if (!imagery)
        return nullptr;
    if (std::holds_alternative<pm::Extern>(imagery->source))
        return std::make_shared<pm::Imagery>(*imagery);
    return std::make_shared<pm::Imagery>(pm::Imagery{imagery->uid, pm::Embedded{}, imagery->metadata});
}

// The program must be bound, and v must hold as many floats as kind reads: 1 for Float, 4 for
// Mat2, 9 for Mat3, 16 for Mat4. The array casts select the matrix overloads of setUniformValue.
void set_uniform(QOpenGLShaderProgram& program, const std::string& name, View_shader_state::Kind kind,
                 const float* v)
{
    const char* n = name.c_str();
    switch (kind)
    {
    case View_shader_state::Float:
        program.setUniformValue(n, v[0]);
        break;
    case View_shader_state::Vec2:
        program.setUniformValue(n, v[0], v[1]);
        break;
    case View_shader_state::Vec3:
        program.setUniformValue(n, v[0], v[1], v[2]);
        break;
    case View_shader_state::Vec4:
        program.setUniformValue(n, v[0], v[1], v[2], v[3]);
        break;
    // Column by column, as OpenGL reads the arrays.
    case View_shader_state::Mat2:
        program.setUniformValue(n, reinterpret_cast<const GLfloat(*)[2]>(v));
        break;
    case View_shader_state::Mat3:
        program.setUniformValue(n, reinterpret_cast<const GLfloat(*)[3]>(v));
        break;
    case View_shader_state::Mat4:
        program.setUniformValue(n, reinterpret_cast<const GLfloat(*)[4]>(v));
        break;
    }
}

} // namespace

void set_view_sources_filter(View_sources_filter filter)
{
    std::lock_guard<std::mutex> lock(filter_mutex);
    sources_filter() = std::move(filter);
}

// The plain copy still shares its elements with the model, where one extrinsic may serve several
// cameras and could change while the render thread draws. Each link replaced here therefore gets
// an object of its own.
pm::View copy_for_drawing(const pm::View& view)
{
    pm::View copy = view;
    copy.intrinsic = copy_of(view.intrinsic);
    copy.extrinsic = copy_of(view.extrinsic);
    if (view.camera)
    {
        auto camera = std::make_shared<pm::Camera>(*view.camera);
        camera->intrinsic = copy_of(view.camera->intrinsic);
        camera->extrinsic = copy_of(view.camera->extrinsic);
        camera->photometric = copy_of(view.camera->photometric);
        camera->imagery = imagery_form(view.camera->imagery);
        copy.camera = std::move(camera);
    }
    return copy;
}

View_snapshot take_snapshot(model::QView& view)
{
    View_snapshot snapshot;
    if (view.element())
        snapshot.view = copy_for_drawing(*view.element());
    model::QCamera* camera = view.getCamera();
    QQuickItem* source = camera != nullptr ? camera->getSource() : nullptr;
    // Only an item that provides a texture and sits in a window is asked; otherwise the provider
    // stays null and render leaves the layer blank.
    if (source != nullptr && source->isTextureProvider() && source->window() != nullptr)
        snapshot.provider = source->textureProvider();
    return snapshot;
}

// Takes ownership of layer_texture. The code is only generated here; initialize compiles it and
// must run before render.
QViewRenderer::QViewRenderer(const QPointer<model::QView>& view, const View_snapshot& snapshot,
                             const QRectF& rectangle, int layer_index, QOpenGLTexture* layer_texture)
    : view_(view), snapshot_(snapshot.view), layer_index_(layer_index), layer_texture_(layer_texture),
      rectangle_(rectangle)
{
    state_.build(snapshot_);
}

QViewRenderer::~QViewRenderer()
{
    // A framebuffer can be deleted only with a current context, so without one the call is
    // skipped.
    if (framebuffer_ != 0)
        if (QOpenGLContext* context = QOpenGLContext::currentContext())
            context->extraFunctions()->glDeleteFramebuffers(1, &framebuffer_);
}

void QViewRenderer::initialize(const View_snapshot& snapshot)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    QOpenGLExtraFunctions* gl = context->extraFunctions();
    program_ = std::make_unique<QOpenGLShaderProgram>();

    gl->glBindTexture(GL_TEXTURE_2D, layer_texture_->textureId());
    gl->glGenFramebuffers(1, &framebuffer_);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               layer_texture_->textureId(), 0);
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        qDebug() << "ERROR::FRAMEBUFFER:: Framebuffer is not complete!";

    View_sources sources = state_.sources(context->isOpenGLES());
    {
        // The lock is held while the filter runs, so a filter must not call
        // set_view_sources_filter: the mutex is not recursive.
        std::lock_guard<std::mutex> lock(filter_mutex);
        if (sources_filter())
            sources_filter()(sources);
    }
    // Where Qt keeps no program binaries the shaders compile at once, and a
    // fragment shader that fails would leave a program of the vertex shader
    // alone, which links and draws white: such a view stays blank instead.
    const bool vertex_added = program_->addCacheableShaderFromSourceCode(
        QOpenGLShader::Vertex, QByteArray::fromStdString(sources.vertex));
    const bool fragment_added = program_->addCacheableShaderFromSourceCode(
        QOpenGLShader::Fragment, QByteArray::fromStdString(sources.fragment));
    program_->bindAttributeLocation("pos", 0);
    program_->bindAttributeLocation("tex", 1);
    program_usable_ = program_->link() && vertex_added && fragment_added;
    if (program_usable_ && program_->bind())
    {
        // The offsets 0 and 48 match the scene renderer's quad buffer, where 12 position floats of
        // 4 bytes come before the texture coordinates.
        program_->setAttributeBuffer(0, GL_FLOAT, 0, 2, 0);
        program_->setAttributeBuffer(1, GL_FLOAT, 48, 2, 0);
        program_->enableAttributeArray(0);
        program_->enableAttributeArray(1);
        program_->setUniformValue("source", 0);
        program_->release();
    }

    gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);

    // The source item was asked for its provider while the GUI thread was
    // blocked (take_snapshot); here only the provider is kept. A new source
    // of the camera arrives with the next update.
    keep_provider(snapshot.provider);
}

void QViewRenderer::update()
{
    model::QView* view = view_.data();
    if (view == nullptr || !view->element())
    {
        // With the view gone the program stays, but without a provider render only clears the
        // layer.
        keep_provider(nullptr);
        return;
    }
    View_snapshot snapshot = take_snapshot(*view);
    snapshot_ = std::move(snapshot.view);
    // The compiled code is kept, so a change that needs different code shows only after the scene
    // renderer's initialise step has made new view renderers.
    state_.refresh(snapshot_);
    keep_provider(snapshot.provider);
}

void QViewRenderer::update_source_texture()
{
    if (provider_ == nullptr)
        return;
    // The cast gives null for an ordinary texture, which needs no update, and also when the
    // provider has no texture yet.
    if (auto* dynamic = qobject_cast<QSGDynamicTexture*>(provider_->texture()))
        dynamic->updateTexture();
}

bool QViewRenderer::render()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    QOpenGLExtraFunctions* gl = context->extraFunctions();
    // Cleared before the checks below, so a view that lost its source shows nothing rather than
    // its last picture.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glViewport(0, 0, static_cast<int>(rectangle_.width()), static_cast<int>(rectangle_.height()));

    QSGTexture* texture = provider_ != nullptr ? provider_->texture() : nullptr;
    // A program that did not build draws nothing: with no program bound the
    // quad would go through the fixed pipeline.
    if (texture == nullptr || !program_ || !program_usable_ || !program_->bind())
        return false;
    state_.for_each_uniform([this](const std::string& name, View_shader_state::Kind kind, const float* values)
                            { set_uniform(*program_, name, kind, values); });
    gl->glActiveTexture(GL_TEXTURE0);
    // An atlas texture is one part of a larger texture. The quad's coordinates from 0 to 1 would
    // also sample its neighbours, so a texture of its own is taken instead.
    if (texture->isAtlasTexture())
        texture = texture->removedFromAtlas();
    texture->bind();
    return true;
}

void QViewRenderer::keep_provider(QSGTextureProvider* provider)
{
    // Each update passes the provider again; returning early keeps an unchanged one from being
    // connected twice.
    if (provider == provider_)
        return;
    if (provider_ != nullptr)
        disconnect(provider_, &QObject::destroyed, this, &QViewRenderer::textureProviderDestroyed);
    provider_ = provider;
    // The direct connection clears provider_ while the provider is being destroyed; with a queued
    // one the pointer would dangle until the slot ran.
    if (provider_ != nullptr)
        connect(provider_, &QObject::destroyed, this, &QViewRenderer::textureProviderDestroyed,
                Qt::DirectConnection);
}

// Only the addresses are compared, as the object is already in its destructor.
void QViewRenderer::textureProviderDestroyed(QObject* t_textureProvider)
{
    if (t_textureProvider == provider_)
        provider_ = nullptr;
}

} // namespace keldo::prj::qt::scenegraph
