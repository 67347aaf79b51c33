// Gst_rtsp_client: receives an RTSP camera and offers its parsed video at an
// interpipe sink named after the client, so that other pipelines of this
// process can listen to it by that name.
#pragma once

#include "keldo/ext/gst/impl/pipeline_base.h"
#include "keldo/ext/gst/retain_ptr.h"
#include "keldo/run/runnable.h"

#include <boost/config.hpp>
#include <boost/signals2/signal.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace keldo::ext::gst::rtsp::client
{

class BOOST_SYMBOL_VISIBLE Gst_rtsp_client : public Pipeline_base<keldo::run::Runnable>
{
  public:
    using Credentials = std::pair<std::string, std::string>;

    // A pipeline "Rtsp Client" with that restart budget; name is the
    // interpipe sink's name, source_id the source of what the camera gives.
    Gst_rtsp_client(std::string name, std::string uri, std::optional<Credentials> credentials,
                    std::string source_id, int restart_budget = 5);
    ~Gst_rtsp_client() override;

    const std::string& name() const { return name_; }
    const std::string& source_id() const { return source_id_; }

    // Emitted with true, on a thread of the RTSP source, for every stream
    // that the camera offers (whatever its media); never with false.
    boost::signals2::signal<void(bool)> stream_selected;

  protected:
    // False for an empty URI; else the bin "rtsp_image_bin": rtspsrc
    // (latency 0), the depayloader and parser of the video stream's
    // encoding (H264, H265, MP4V-ES, JPEG), an input-selector and the
    // interpipe sink.
    bool build() override;

  private:
    static gboolean on_select_stream(GstElement* source, guint number, GstCaps* caps, gpointer self);
    static void on_pad_added(GstElement* source, GstPad* pad, gpointer self);

    const std::string name_;
    const std::string uri_;
    const std::optional<Credentials> credentials_;
    const std::string source_id_;
    std::mutex mutex_;
    GstElement* bin_ = nullptr;
    GstElement* selector_ = nullptr;
    // The first element of the video chain (its depayloader), once prepared.
    GstElement* depayloader_ = nullptr;
};

} // namespace keldo::ext::gst::rtsp::client
