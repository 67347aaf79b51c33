// Gst_rtsp_client: receives one RTSP camera. Its video ends either in an
// application sink that hands every access unit to a callback as a container
// message with codec metadata, or in an interpipe sink that other pipelines of
// this process listen to by name. While the camera is away a looped PNG
// picture, encoded like the camera's stream, can stand in for it; a failing
// RTSP branch is brought up again by itself, at most once a second. The
// camera's source is a Camera_source (camera_source.h), read through the
// relay that bounds its messages.
#pragma once

#include "keldo/ext/gst/impl/pipeline_base.h"
#include "keldo/ext/gst/retain_ptr.h"
#include "keldo/ext/gst/rtsp/client/camera_source.h"
#include "keldo/ext/gst/rtsp/client/sdp_frame_rate.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/run/runnable.h"

#include <boost/config.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
    using Message = std::shared_ptr<keldo::Reader_writer_safe<keldo::pb::container::v1::BaseType>>;
    using Sample_callback = std::function<void(const Message&)>;

    // The interpipe form: a pipeline "Rtsp Client" with that restart budget
    // whose video ends in an interpipe sink named name; source_id is the
    // source of what the camera gives. No still image.
    Gst_rtsp_client(std::string name, std::string uri, std::optional<Credentials> credentials,
                    std::string source_id, int restart_budget = 5);
    // The callback form: a pipeline "Rtsp Client" restarted without limit
    // whose video ends in an application sink; every sample reaches the
    // callback, on a streaming thread, as a message of that source id and
    // stream index. The still image is used only when the path names
    // something that exists; the codec (a MediaCodecId) chooses its encoding.
    Gst_rtsp_client(std::string source_id, std::string location, std::optional<Credentials> credentials,
                    const std::filesystem::path& dummy_image, std::optional<std::int32_t> dummy_image_codec,
                    std::string stream_index, Sample_callback callback);
    ~Gst_rtsp_client() override;

    const std::string& name() const { return name_; }
    const std::string& source_id() const { return source_id_; }
    // Empty when the still image is not used.
    const std::string& dummy_image_path() const { return dummy_image_path_; }

    // Afterwards no message is handed out.
    void clear_sample_callback();

    // Emitted with true, on a thread of the RTSP source, at the end of every
    // handling of a stream that the camera describes (whatever its media or
    // encoding); never with false.
    boost::signals2::signal<void(bool)> stream_selected;

    // Adds the element (a reference of the pipeline's own) to the pipeline.
    void add_to_pipeline(GstElement* element);

  protected:
    // False for an empty location; else the RTSP bin "rtsp_image_bin"
    // (rtspsrc, latency 0), the pipeline's "input-selector", the still-image
    // bin on the selector's "sink_0" when there is a picture, and the sink.
    bool build() override;
    void teardown() override;
    bool on_state_changed(GstMessage* message) override { return on_bus_message(message); }
    bool on_error(GstMessage* message) override { return on_bus_message(message); }
    bool on_warning(GstMessage* message) override { return on_bus_message(message); }
    bool on_eos(GstMessage* message) override { return on_bus_message(message); }

  private:
    bool on_bus_message(GstMessage* message);
    bool from_rtsp_branch(GstMessage* message) const;
    // Brings the RTSP bin back to its parent's state once the reconnect
    // interval since its last failure has passed, or schedules that.
    void bring_rtsp_branch_up();
    static gboolean on_reconnect_due(gpointer self);
    void cancel_reconnect();

    GstElement* make_rtsp_bin();
    GstElement* make_dummy_image_bin();
    bool install_depayloader(const char* depayloader_factory, const char* parser_factory,
                             const char* caps_text);
    // The description's frame rate, checked: of "a=framerate", else of
    // "a=x-framerate"; of "a=videoinfo".
    static std::optional<double> read_sdp_framerate(const GstStructure* structure);
    static std::optional<double> read_sdp_videoinfo(const GstStructure* structure);
    // Hands the depayloader the description's frame rate as checked.
    static GstPadProbeReturn on_depayloader_event(GstPad* pad, GstPadProbeInfo* info, gpointer);
    static gboolean on_select_stream(GstElement* source, guint number, GstCaps* caps, gpointer self);
    static void on_pad_added(GstElement* source, GstPad* pad, gpointer self);
    static GstFlowReturn on_new_sample(GstElement* sink, gpointer self);
    void handle_sample(GstSample* sample);

    // The interpipe sink's name (interpipe form), or the source id.
    const std::string name_;
    const std::string location_;
    const std::optional<Credentials> credentials_;
    const std::string source_id_;
    const std::string dummy_image_path_;
    const std::optional<std::int32_t> dummy_image_codec_;
    const std::string stream_index_;
    const bool with_callback_;

    Retain_ptr<GstElement> depayloader_;
    Retain_ptr<GstElement> parser_;
    Retain_ptr<GstElement> appsink_;
    Retain_ptr<GstElement> dummy_image_bin_;
    Retain_ptr<GstElement> rtsp_bin_;
    Retain_ptr<GstPad> ghost_pad_;
    Retain_ptr<GstElement> input_selector_;
    Retain_ptr<GstPad> selector_sink_1_;
    Retain_ptr<GstElement> interpipesink_;

    // Guards the pointer; a sample in flight keeps its own copy.
    std::mutex callback_mutex_;
    std::shared_ptr<const Sample_callback> callback_;
    // Written on the source's thread before any sample flows; it wins over
    // the rate of the caps.
    std::optional<double> frame_rate_;

    // Pipeline thread only.
    std::chrono::steady_clock::time_point last_failure_{};
    std::chrono::milliseconds failure_pause_ = reconnect_interval;
    GSource* reconnect_source_ = nullptr;

    Camera_source camera_;
};

// Links the named pads of the two elements; on failure the Warning "Failed to
// link sink %s and source %s." (downstream name first) and false.
bool link_element_pads(GstElement* upstream, const char* upstream_pad, GstElement* downstream,
                       const char* downstream_pad);

} // namespace keldo::ext::gst::rtsp::client
