#include "keldo/gui/qml/gst_muxer.h"

#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <boost/asio/post.hpp>

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_0_Core>
#include <QSGTexture>

#include <cstdio>
#include <utility>

namespace keldo::gui::qml
{
namespace
{

constexpr GLenum gl_rgb = 0x1907;
constexpr GLenum gl_rgba = 0x1908;
constexpr GLenum gl_rgba8 = 0x8058;

// The caps' format name and bytes per pixel of a texture's internal format;
// no name for the formats that cannot be recorded.
std::pair<const char*, int> raw_format(int internal_format)
{
    switch (static_cast<GLenum>(internal_format))
    {
    case gl_rgb:
        return {"RGB", 3};
    case gl_rgba:
    case gl_rgba8:
        return {"RGBA", 4};
    default:
        return {nullptr, 0};
    }
}

void warn_throttled(keldo::log::Log_throttle& throttle, const keldo::Message_text& text)
{
    keldo::log::Log_record_header header(keldo::log::Severity::Warning);
    keldo::log::apply_log_throttle(header, throttle);
    if (header.enabled)
        keldo::log::log_message(header, text);
}

} // namespace

Gst_muxer::Gst_muxer()
    : Pipeline_base(pipeline_name, pipeline_restart_budget), frame_throttle_(boost::posix_time::seconds(10)),
      pool_(keldo::ext::bst::asio::Io_service_context::instance()),
      pushes_(boost::asio::make_strand(pool_->io_service()->get_executor()))
{
}

Gst_muxer::~Gst_muxer()
{
    // The loop thread calls build and teardown of this class until it ends.
    stop();
}

void Gst_muxer::set_opengl_context(QOpenGLContext*)
{
    // A Qt scene graph on Linux draws through GLX or EGL, and nothing in this
    // chain asks for a GL context: there is no context to wrap.
    const std::lock_guard<std::mutex> lock(mutex_);
    caps_.reset();
}

void Gst_muxer::set_location(const std::string& location)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    location_ = location;
    if (filesink_)
        g_object_set(filesink_.get(), "location", location_.c_str(), nullptr);
}

std::string Gst_muxer::location() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return location_;
}

void Gst_muxer::set_texture_provider(QSGTextureProvider* provider)
{
    provider_ = provider;
}

bool Gst_muxer::build()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (built_)
        return true;
    GstElement* previous = nullptr;
    for (const char* factory : {"appsrc", "videoconvert", "x264enc", "mp4mux", "filesink"})
    {
        Element element = Element::adopt(gst_element_factory_make(factory, factory));
        if (!element)
            return false;
        gst_bin_add(GST_BIN(pipeline()), GST_ELEMENT(gst_object_ref(element.get())));
        if (previous)
        {
            bool linked = false;
            if (previous == videoconvert_.get())
            {
                GstCaps* filter = gst_caps_from_string("video/x-raw, format=I420");
                linked = gst_element_link_filtered(previous, element.get(), filter);
                gst_caps_unref(filter);
            }
            else
            {
                linked = gst_element_link(previous, element.get());
            }
            if (!linked)
                KELDO_LOG(Warning,
                          keldo::format("Failed to link sink %s and source %s.", std::string(factory),
                                        std::string(GST_ELEMENT_NAME(previous))));
        }
        const std::string name = factory;
        if (name == "appsrc")
        {
            g_object_set(element.get(), "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME,
                         nullptr);
            // A chain built anew after a stop keeps recording what the last
            // one did: the caps of the frames already seen go to the new appsrc.
            if (caps_)
                g_object_set(element.get(), "caps", caps_.get(), nullptr);
            appsrc_ = element;
        }
        else if (name == "videoconvert")
        {
            videoconvert_ = element;
        }
        else if (name == "x264enc")
        {
            gst_util_set_object_arg(G_OBJECT(element.get()), "pass", "quant");
            g_object_set(element.get(), "byte-stream", TRUE, nullptr);
            x264enc_ = element;
        }
        else if (name == "mp4mux")
        {
            g_object_set(element.get(), "streamable", TRUE, "fragment-duration", 1000u, nullptr);
            mp4mux_ = element;
        }
        else
        {
            g_object_set(element.get(), "location", location_.c_str(), nullptr);
            filesink_ = element;
        }
        previous = element.get();
    }
    built_ = true;
    ++chain_;
    return true;
}

void Gst_muxer::teardown()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Element* element : {&appsrc_, &videoconvert_, &mp4mux_, &x264enc_, &filesink_})
    {
        if (*element)
            gst_bin_remove(GST_BIN(pipeline()), element->get());
        element->reset();
    }
    built_ = false;
    ++chain_;
}

bool Gst_muxer::on_need_context(GstMessage* message)
{
    const gchar* type = nullptr;
    if (gst_message_parse_context_type(message, &type) && type)
        KELDO_LOG(Debug, format("Gst_muxer: got need context %s", type));
    return true;
}

void Gst_muxer::after_rendering()
{
    QSGTexture* texture = provider_ ? provider_->texture() : nullptr;
    if (!texture)
        return;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    auto* gl = context ? context->versionFunctions<QOpenGLFunctions_4_0_Core>() : nullptr;
    if (!gl || !gl->initializeOpenGLFunctions())
    {
        warn_throttled(frame_throttle_,
                       "Recorder: the current OpenGL context offers no OpenGL 4.0 functions, nothing is "
                       "recorded.");
        return;
    }

    const std::lock_guard<std::mutex> lock(mutex_);
    if (!built_ || !appsrc_ || !filesink_ || !mp4mux_ || !x264enc_)
        return;

    GLint bound = 0;
    gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    texture->bind();
    GLint width = 0;
    GLint height = 0;
    GLint internal_format = 0;
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
    const auto restore_binding = [&] { gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound)); };

    if (!caps_)
    {
        const auto [format, bytes_per_pixel] = raw_format(internal_format);
        if (!format || width <= 0 || height <= 0)
        {
            warn_throttled(frame_throttle_,
                           keldo::format("Recorder: a texture of internal format %s cannot be recorded.",
                                         std::to_string(internal_format)));
            restore_binding();
            return;
        }
        width_ = width;
        height_ = height;
        texture_format_ = internal_format;
        const std::string text = "video/x-raw,width=" + std::to_string(width_) +
                                 ",height=" + std::to_string(height_) + ",format=" + format;
        caps_.reset(gst_caps_from_string(text.c_str()));
        gst_caps_set_simple(caps_.get(), "framerate", GST_TYPE_FRACTION, 0, 1, "pixel-aspect-ratio",
                            GST_TYPE_FRACTION, 1, 1, nullptr);
        g_object_set(appsrc_.get(), "caps", caps_.get(), nullptr);
        // GStreamer's raw video rows start at multiples of 4 bytes, as
        // OpenGL's default pack alignment writes them.
        stride_ = (bytes_per_pixel * width_ + 3) / 4 * 4;
        frame_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_), 0);
    }
    else if (width != width_ || height != height_ || internal_format != texture_format_)
    {
        // The stream's caps are fixed once it began; a texture that changed
        // size would not fit the frame buffer.
        warn_throttled(frame_throttle_,
                       keldo::format("Recorder: the texture changed from %s to %s pixels; frames "
                                     "of the new size are not recorded.",
                                     std::to_string(width_) + "x" + std::to_string(height_),
                                     std::to_string(width) + "x" + std::to_string(height)));
        restore_binding();
        return;
    }

    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(appsrc_.get(), &state, nullptr, 0);
    if (state == GST_STATE_PLAYING)
    {
        GLint alignment = 4;
        GLint row_length = 0;
        gl->glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        gl->glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        const GLenum layout = raw_format(texture_format_).second == 3 ? gl_rgb : gl_rgba;
        gl->glGetTexImage(GL_TEXTURE_2D, 0, layout, GL_UNSIGNED_BYTE, frame_.data());
        gl->glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        gl->glPixelStorei(GL_PACK_ROW_LENGTH, row_length);

        // The frame buffer is overwritten by the next frame: the pushed
        // buffer carries its own copy.
        // Held so that a push the pool never runs (at its shutdown) still
        // releases it.
        std::shared_ptr<GstBuffer> buffer(gst_buffer_new_memdup(frame_.data(), frame_.size()),
                                          gst_buffer_unref);
        boost::asio::post(pushes_, [self = shared_from_this(), appsrc = appsrc_, buffer = std::move(buffer),
                                    chain = chain_] { self->push(appsrc, buffer.get(), chain); });
    }
    restore_binding();
}

void Gst_muxer::push(const Element& appsrc, GstBuffer* buffer, std::uint64_t chain)
{
    // The action signal takes a reference of its own.
    GstFlowReturn result = GST_FLOW_OK;
    g_signal_emit_by_name(appsrc.get(), "push-buffer", buffer, &result);
    if (result == GST_FLOW_OK)
        return;
    bool current = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        current = built_ && chain == chain_;
    }
    // A stop under way refuses the last frames with end of stream; that stop
    // ends the pipeline itself.
    if (current && !stopping())
        stop();
}

} // namespace keldo::gui::qml
