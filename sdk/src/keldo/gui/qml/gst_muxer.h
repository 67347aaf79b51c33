// Gst_muxer: the GStreamer pipeline that encodes frames read from a QML
// item's texture to an MP4 file (appsrc ! videoconvert ! video/x-raw,
// format=I420 ! x264enc ! mp4mux ! filesink), on the pipeline wrapper.
#pragma once

#include "keldo/ext/gst/impl/pipeline_base.h"
#include "keldo/ext/gst/retain_ptr.h"
#include "keldo/log/log_throttle.h"
#include "keldo/run/runnable.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/strand.hpp>

#include <QPointer>
#include <QSGTextureProvider>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QOpenGLContext;

namespace keldo::ext::bst::asio
{
class Io_service_context;
}

namespace keldo::gui::qml
{

// Frames come from the render thread (after_rendering), are copied into
// buffers of their own and pushed into appsrc on the shared thread pool, one
// after the other in the order they were read; appsrc stamps each with the
// pipeline's running time, so the file has a variable frame rate.
class Gst_muxer : public keldo::ext::gst::Pipeline_base<keldo::run::Runnable>,
                  public std::enable_shared_from_this<Gst_muxer>
{
  public:
    static constexpr const char* pipeline_name = "gst qml Gst_muxer pipeline";
    static constexpr int pipeline_restart_budget = 5;

    Gst_muxer();
    ~Gst_muxer() override;

    // The OpenGL context of the recorded item's window. A new context (or
    // none) makes the caps be made anew from the next frame. The chain holds
    // no GL element, so the context itself is not kept.
    void set_opengl_context(QOpenGLContext* context);

    // The output file; goes to filesink at once when it exists.
    void set_location(const std::string& location);
    std::string location() const;

    // In the render thread while the scene graph is synchronised (the GUI
    // thread waits then): the texture provider of the recorded item, or none.
    void set_texture_provider(QSGTextureProvider* provider);

    // In the render thread after a frame was rendered, with the window's
    // OpenGL context current: reads the provider's texture and hands a copy
    // of it to appsrc.
    void after_rendering();

  protected:
    bool build() override;
    void teardown() override;
    bool on_need_context(GstMessage* message) override;

  private:
    using Element = keldo::ext::gst::Retain_ptr<GstElement>;
    struct Caps_deleter
    {
        void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
    };

    // On the pool, in order: pushes the buffer into appsrc and stops the
    // recorder when appsrc refuses it while its chain is current.
    void push(const Element& appsrc, GstBuffer* buffer, std::uint64_t chain);

    // Guards everything below (the render thread, the loop thread, the pool
    // and the GUI thread all reach it).
    mutable std::mutex mutex_;
    std::unique_ptr<GstCaps, Caps_deleter> caps_;
    Element appsrc_;
    Element videoconvert_;
    Element filesink_;
    Element x264enc_;
    Element mp4mux_;
    // The last frame read, sized once per caps.
    std::vector<unsigned char> frame_;
    bool built_ = false;
    int width_ = 0;
    int height_ = 0;
    int texture_format_ = 0x1908; // GL_RGBA
    // Bytes per row as appsrc's caps imply (rows of 4-byte multiples).
    int stride_ = 0;
    std::string location_ = "video.mkv";
    // Counts builds and teardowns: a push of an earlier chain stops nothing.
    std::uint64_t chain_ = 0;
    keldo::log::Log_throttle frame_throttle_;

    // Render thread only.
    QPointer<QSGTextureProvider> provider_;

    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_;
    boost::asio::strand<boost::asio::io_service::executor_type> pushes_;
};

} // namespace keldo::gui::qml
