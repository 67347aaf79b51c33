#include "keldo/gui/qml/muxer.h"

#include "keldo/gui/qml/gst_muxer.h"

#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QThreadPool>

namespace keldo::gui::qml
{

Muxer::Muxer(QObject* parent)
    : QObject(parent), muxer_(std::make_shared<Gst_muxer>()), relay_(std::make_shared<Relay>())
{
    relay_->muxer = this;
}

Muxer::~Muxer()
{
    {
        // A stop on the pool that ends after this no longer signals.
        const std::lock_guard<std::mutex> lock(relay_->mutex);
        relay_->muxer = nullptr;
    }
    disconnect_item();
}

void Muxer::setItem(QQuickItem* item)
{
    if (item_)
    {
        disconnect_item();
        muxer_->stop();
    }
    item_ = item;
    // Declared in QML, the item may become a texture provider (its layer
    // enabled) after this binding: the component's end decides.
    if (!creating_)
        use_item();
}

void Muxer::classBegin()
{
    creating_ = true;
}

void Muxer::componentComplete()
{
    // The other objects of the component (the item's layer among them) may
    // complete after this one: the item is looked at once all have.
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            creating_ = false;
            use_item();
        },
        Qt::QueuedConnection);
}

void Muxer::use_item()
{
    if (item_ && item_->isTextureProvider())
        connect_item();
}

void Muxer::connect_item()
{
    disconnect_item();
    if (!item_)
        return;
    QQuickWindow* window = item_->window();
    if (!window)
    {
        window_changed_ = connect(item_, &QQuickItem::windowChanged, this, [this] { connect_item(); });
        return;
    }
    QOpenGLContext* context = window->openglContext();
    if (!context)
    {
        // Emitted in the render thread once the context exists.
        scene_graph_ready_ = connect(
            window, &QQuickWindow::sceneGraphInitialized, this, [this] { connect_item(); },
            Qt::QueuedConnection);
        return;
    }
    muxer_->set_opengl_context(context);
    // The texture provider is taken while the scene graph is synchronised,
    // when the GUI thread (which may delete the item) waits; the provider
    // itself lives in the render thread, where it is used.
    synchronized_ = connect(
        window, &QQuickWindow::afterSynchronizing, this,
        [muxer = muxer_, item = item_]
        { muxer->set_texture_provider(item ? item->textureProvider() : nullptr); },
        Qt::DirectConnection);
    // The slot's work, with a share of the pipeline of its own: a frame still
    // being read while this object goes keeps what it reads into alive.
    rendered_ = connect(
        window, &QQuickWindow::afterRendering, this, [muxer = muxer_] { muxer->after_rendering(); },
        Qt::DirectConnection);
    emit itemChanged();
}

void Muxer::disconnect_item()
{
    for (QMetaObject::Connection* connection :
         {&rendered_, &synchronized_, &window_changed_, &scene_graph_ready_})
        if (*connection)
            disconnect(*connection);
}

QUrl Muxer::location() const
{
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(muxer_->location())));
}

void Muxer::setLocation(const QUrl& location)
{
    const QString path = QDir::toNativeSeparators(location.toLocalFile());
    muxer_->set_location(QFile::encodeName(path).toStdString());
    emit locationChanged();
}

void Muxer::start()
{
    muxer_->start();
}

void Muxer::stop()
{
    QThreadPool::globalInstance()->start(new LambdaRunnable(
        [muxer = muxer_, relay = relay_]
        {
            // End of stream first, so that mp4mux finishes the file.
            muxer->stop();
            const std::lock_guard<std::mutex> lock(relay->mutex);
            if (relay->muxer)
                QMetaObject::invokeMethod(relay->muxer, "stopped", Qt::QueuedConnection);
        }));
}

void Muxer::afterRendering()
{
    muxer_->after_rendering();
}

} // namespace keldo::gui::qml
