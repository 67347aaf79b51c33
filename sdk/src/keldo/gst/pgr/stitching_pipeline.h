// One run of a Ladybug stitching streamer's GStreamer pipeline: the outside
// stitching element linked to one appsink per output stream through that
// stream's caps, its own GLib main context served on the shared thread pool,
// every encoded frame turned into a video BaseType message for the output's
// sender, and a restart through READY when no frame came for 31 s. The
// Tarsier and Pangolin pipelines are this holder with their own element,
// element properties, caps form and texts.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/gst/pgr/stream_encoding_settings.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keldo::ext::bst::asio
{
class Io_service_context;
}

namespace keldo::gst::pgr
{

using Output_sender = std::function<void(std::shared_ptr<cmp::msg::Base_type_safe>)>;

// What differs between the streamers.
struct Stitching_element_setup
{
    // Factory and element name ("vrtarsier", "vrpangolin").
    std::string factory;
    std::string pipeline_failure;
    std::string element_failure;
    // Sets the element's properties in the streamer's order.
    std::function<void(GstElement*)> set_properties;
    // The caps of one output (owned by the caller).
    std::function<GstCaps*(const Stream_encoding_settings&)> caps;
};

class Stitching_pipeline
{
  public:
    // Silence after which the pipeline is restarted.
    static constexpr std::int64_t response_timeout_ns = 31'000'000'000;

    // A frame rate left unset is taken from the first sample caps that carry
    // one. Builds nothing.
    Stitching_pipeline(Stitching_element_setup setup, std::string source_id, std::vector<std::string> stream_indices,
                       std::optional<double> frame_rate, std::vector<Stream_encoding_settings> settings,
                       std::vector<Output_sender> senders);
    ~Stitching_pipeline();

    Stitching_pipeline(const Stitching_pipeline&) = delete;
    Stitching_pipeline& operator=(const Stitching_pipeline&) = delete;

    // Builds the pipeline (once) and serves its main context on the shared
    // thread pool until destruction.
    void run();
    // The camera-response check, when the build did not fail and a pipeline exists.
    void tick();

    bool failed() const { return failed_; }
    bool has_pipeline() const { return pipeline_ != nullptr; }
    std::optional<double> frame_rate() const;

  private:
    struct Output
    {
        Stitching_pipeline* owner;
        std::size_t index;
    };

    void build();
    void fail(const std::string& text);
    bool add_output(std::size_t index, const char* sink_name, const char* failure);
    static GstFlowReturn on_new_sample(GstElement* sink, gpointer output);
    void handle_sample(GstElement* sink, std::size_t index);
    void send_frame(GstSample* sample, GstBuffer* buffer, std::size_t index);
    void check_camera_response();
    // Waits, bounded, until the pipeline reports the state.
    void wait_for_state(GstState state);
    void touch();

    Stitching_element_setup setup_;
    std::string source_id_;
    std::vector<std::string> stream_indices_;
    mutable std::mutex frame_rate_mutex_;
    std::optional<double> frame_rate_;
    std::vector<Stream_encoding_settings> settings_;
    std::vector<Output_sender> senders_;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<std::atomic<std::uint64_t>> frame_counters_;

    GMainContext* context_ = nullptr;
    GstElement* pipeline_ = nullptr;
    GstElement* element_ = nullptr;
    std::atomic<std::int64_t> last_activity_{0};
    std::atomic<bool> failed_{false};

    GMainLoop* loop_ = nullptr;
    // The shared pool that serves the main loop, held until the loop ended.
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    std::future<void> loop_done_;
};

// The stream index of output i: entry i, or the last entry of a shorter list.
const std::string& stream_index_of_output(const std::vector<std::string>& indices, std::size_t output);

} // namespace keldo::gst::pgr
