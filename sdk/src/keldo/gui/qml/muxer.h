// Muxer: the QML type ("Muxer" in "Keldo" 1.0) that records what an item
// shows to an H.264 video in an MP4 file, through a Gst_muxer.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QRunnable>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace keldo::gui::qml
{

class Gst_muxer;

// A QRunnable that calls its callable once; the pool deletes it afterwards.
class LambdaRunnable : public QRunnable
{
  public:
    explicit LambdaRunnable(std::function<void()> function) : function_(std::move(function))
    {
        setAutoDelete(true);
    }
    void run() override { function_(); }

  private:
    std::function<void()> function_;
};

// The item must be a texture provider (a layered item, a ShaderEffectSource,
// an Image ...). Frames are read after each frame the item's window renders,
// from the moment start() built the pipeline, until stop().
class Muxer : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QUrl location READ location WRITE setLocation NOTIFY locationChanged)

  public:
    explicit Muxer(QObject* parent = nullptr);
    // Releases this share of the pipeline; the last share stops it first.
    ~Muxer() override;

    QQuickItem* item() const { return item_; }
    // Stops a running recording of the item before, synchronously. An item
    // whose window has no scene graph yet is connected once it has one.
    void setItem(QQuickItem* item);
    QUrl location() const;
    void setLocation(const QUrl& location);

  signals:
    void itemChanged();
    void locationChanged();
    // After stop() has finished the file; delivered in this object's thread.
    void stopped();

  public slots:
    void start();
    // Returns at once; the stop runs on Qt's global thread pool.
    void stop();
    // Reads one frame; runs in the render thread with its context current.
    void afterRendering();

  protected:
    void classBegin() override;
    void componentComplete() override;

  private:
    // Connects the item when it is a texture provider.
    void use_item();
    // Connects the window of the item when it has an OpenGL context, else
    // waits for the window or its scene graph.
    void connect_item();
    void disconnect_item();

    // What a stop running on the pool may still reach of this object.
    struct Relay
    {
        std::mutex mutex;
        Muxer* muxer = nullptr;
    };

    QPointer<QQuickItem> item_;
    // Between the begin and the end of the QML component that creates it.
    bool creating_ = false;
    std::shared_ptr<Gst_muxer> muxer_;
    std::shared_ptr<Relay> relay_;
    QMetaObject::Connection rendered_;
    QMetaObject::Connection synchronized_;
    QMetaObject::Connection window_changed_;
    QMetaObject::Connection scene_graph_ready_;
};

} // namespace keldo::gui::qml
