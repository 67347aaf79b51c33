/*
 * Builds rtspsrc elements for one camera, puts a loopback relay between them and the camera where
 * the address allows it, and works out how long to wait after a failure. make_element() sets the
 * relay up on demand and has a probe put on the source pads the element adds. That probe raises
 * delivered_, the relay's thread raises overran_, and failed() takes both back to choose the
 * pause. Overruns go from on_overrun() through a throttle to tell_overruns(), which logs them.
 */
#include "keldo/ext/gst/rtsp/client/camera_source.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <gst/rtsp/gstrtspurl.h>

#include <exception>
#include <utility>

namespace keldo::ext::gst::rtsp::client
{
namespace
{

using Delivered = std::shared_ptr<std::atomic<bool>>;

// One Warning at most this often tells the camera's overruns.
constexpr std::chrono::seconds overrun_interval{10};

// Each signal handler and probe owns a heap copy of the shared_ptr, freed here, so the flag lasts
// as long as the last of its holders.
void free_delivered(gpointer data)
{
    delete static_cast<Delivered*>(data);
}

void free_delivered_closure(gpointer data, GClosure*)
{
    free_delivered(data);
}

// The first buffer of a pad: the camera delivered media on this connection.
GstPadProbeReturn on_first_buffer(GstPad*, GstPadProbeInfo*, gpointer data)
{
    **static_cast<Delivered*>(data) = true;
    // One buffer is proof enough, so the probe takes itself off and later buffers cost nothing.
    return GST_PAD_PROBE_REMOVE;
}

// Each connection adds its pads anew.
void on_pad_added(GstElement*, GstPad* pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    // Lists are watched as well, as a pad may push its buffers only that way. The probe gets a
    // copy of its own, since the signal's copy goes with the handler.
    gst_pad_add_probe(
        pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        on_first_buffer, new Delivered(*static_cast<Delivered*>(data)), free_delivered);
}

} // namespace

Camera_source::Camera_source(std::string location, std::string reader)
    : location_(std::move(location)), reader_(std::move(reader)),
      delivered_(std::make_shared<std::atomic<bool>>(false)),
      overruns_(overrun_interval,
                [this](const log::Counting_throttle::Report& report) { tell_overruns(report); })
{
}

Camera_source::~Camera_source()
{
    // Ended first, while the throttle and the text that its thread's callback writes to still
    // exist.
    relay_.reset();
}

GstElement* Camera_source::make_element(const char* name, unsigned latency)
{
    GstElement* source = gst_element_factory_make("rtspsrc", name);
    if (!source)
    {
        KELDO_LOG(Warning, "Could not create rtsp source: failed to initialize rtspsrc plugin.");
        return nullptr;
    }
    g_object_set(source, "location", location_.c_str(), "latency", latency, nullptr);
    if (Answer_relay* answers = relay())
        g_object_set(source, "proxy", answers->address().c_str(), nullptr);
    g_signal_connect_data(source, "pad-added", G_CALLBACK(&on_pad_added), new Delivered(delivered_),
                          &free_delivered_closure, GConnectFlags(0));
    return source;
}

std::chrono::milliseconds Camera_source::failed()
{
    // A camera beyond a bound is asked again after a pause that grows while
    // it goes on, as the HTTP grabber's; a stream that flowed since starts
    // the series again.
    if (delivered_->exchange(false))
        pacer_.succeeded();
    // Only an overrun moves the pacer on; another failure waits the plain 1000 ms and leaves the
    // series where it stands.
    return overran_.exchange(false) ? std::chrono::duration_cast<std::chrono::milliseconds>(pacer_.failed())
                                    : reconnect_interval;
}

Answer_relay* Camera_source::relay()
{
    if (relay_)
        return relay_.get();
    // The host and port the library connects to, as it reads them.
    GstRTSPUrl* url = nullptr;
    if (gst_rtsp_url_parse(location_.c_str(), &url) != GST_RTSP_OK || !url)
        return nullptr;
    guint16 port = 0;
    // The relay is for plain RTSP over TCP, so TLS and HTTP tunnels get none. A URL without a port
    // yields the RTSP default, 554.
    const bool plain = (url->transports & (GST_RTSP_LOWER_TRANS_TLS | GST_RTSP_LOWER_TRANS_HTTP)) == 0 &&
                       url->host && gst_rtsp_url_get_port(url, &port) == GST_RTSP_OK;
    const std::string host = plain ? url->host : "";
    gst_rtsp_url_free(url);
    if (!plain)
        return nullptr;
    try
    {
        relay_ = std::make_unique<Answer_relay>(host, port, Answer_bounds{},
                                                [this](Answer_reader::Result result) { on_overrun(result); });
    }
    catch (const std::exception& error)
    {
        // relay_ stays empty, so this source connects directly and the next make_element() tries
        // again.
        KELDO_LOG(Warning, keldo::format("%s: the camera is read without bounds: %s", reader_,
                                         std::string(error.what())));
    }
    return relay_.get();
}

void Camera_source::on_overrun(Answer_reader::Result result)
{
    // The relay was made with the same default bounds, so these are the figures it applied: a body
    // overrun tells of 1048576 bytes.
    const Answer_bounds bounds;
    overran_ = true;
    const std::string camera = reader_ + ": the camera's ";
    switch (result)
    {
    case Answer_reader::Result::head_overrun:
        overrun_text_ = camera + "answer head exceeds " + std::to_string(bounds.head) + " bytes";
        break;
    case Answer_reader::Result::body_overrun:
        overrun_text_ = camera + "answer body exceeds " + std::to_string(bounds.body) + " bytes";
        break;
    case Answer_reader::Result::other_bytes_overrun:
        overrun_text_ = camera + "messages other than the answers awaited exceed " +
                        std::to_string(bounds.other_bytes) + " bytes";
        break;
    case Answer_reader::Result::other_heads_overrun:
        overrun_text_ = camera + "messages other than the answers awaited exceed " +
                        std::to_string(bounds.other_heads) + " bytes of heads";
        break;
    default:
        overrun_text_ = camera + "messages other than the answers awaited exceed " +
                        std::to_string(bounds.other_messages) + " messages";
        break;
    }
    // Counted last, as the throttle may report at once and tell_overruns() then reads the text set
    // above.
    overruns_.count();
}

// The text is that of the latest overrun, even where the count covers several kinds: a count of 5
// and a total of 12 end the line in "(5 times, 12 in all)".
void Camera_source::tell_overruns(const log::Counting_throttle::Report& report)
{
    if (report.closing)
        KELDO_LOG(Warning, keldo::format("%s: %s answer(s) of the camera beyond a bound in all.", reader_,
                                         std::to_string(report.total)));
    else if (report.count == 1)
        KELDO_LOG(Warning, keldo::format("%s", overrun_text_));
    else
        KELDO_LOG(Warning, keldo::format("%s (%s times, %s in all)", overrun_text_,
                                         std::to_string(report.count), std::to_string(report.total)));
}

} // namespace keldo::ext::gst::rtsp::client
