// The capture pipeline of the Argus camera grabber: "nvargus_streamer",
// nvarguscamerasrc -> nvvidconv -> omxh264enc/omxh265enc -> parser -> appsink,
// each encoded access unit as one BaseType message through a callback, and a
// watchdog that cycles the pipeline through READY after 31 s without samples.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/bst/asio/io_service_context.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace keldo::cmp::plg::nvargus
{

struct Nvargus_camera_settings
{
    std::int32_t sensor_id = 0;
    double saturation = 1.0;
    std::string gain_range;
    std::string exposure_time_range;
    double exposure_compensation = 0.0;
    std::int32_t white_balance_mode = 1;
};

class Nvargus_pipeline
{
  public:
    using Sample_callback = std::function<void(std::shared_ptr<msg::Base_type_safe>)>;
    // Nanoseconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;

    static constexpr std::int32_t h264_codec = 28;
    static constexpr std::int32_t hevc_codec = 1211250229;
    static constexpr std::int64_t stall_limit_ns = 31000000000;

    // Builds nothing; without a clock GLib's monotonic time is used.
    Nvargus_pipeline(std::string source_id, std::string stream_index, std::int32_t codec_id,
                     Nvargus_camera_settings settings, std::uint32_t bitrate, Sample_callback callback,
                     Clock clock = {});
    // Sets the pipeline to NULL (waiting a bounded time) and ends its main loop.
    ~Nvargus_pipeline();
    Nvargus_pipeline(const Nvargus_pipeline&) = delete;
    Nvargus_pipeline& operator=(const Nvargus_pipeline&) = delete;

    void start();
    // Restarts a pipeline that built without failing once 31 s passed without a sample.
    void check_alive();

    bool failed() const { return failed_; }
    // The elements for inspection; null until built.
    GstElement* pipeline() const { return pipeline_; }
    GstElement* source() const { return source_; }
    GstElement* encoder() const { return encoder_; }

  private:
    struct Loop;

    void build();
    void restart_if_stalled();
    bool fail(const char* text);
    // Polls the state until it is reached, a change fails or the bound passes.
    bool wait_for_state(GstState state);
    static GstFlowReturn on_new_sample(GstElement* sink, gpointer data);
    void handle_sample(GstSample* sample);
    std::int64_t now() const;

    std::shared_ptr<Loop> main_loop_;
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    std::string source_id_;
    std::string stream_index_;
    std::int32_t codec_id_;
    Nvargus_camera_settings settings_;
    std::uint32_t bitrate_;
    GstElement* pipeline_ = nullptr;
    GMainContext* main_context_ = nullptr;
    GstElement* source_ = nullptr;
    GstElement* converter_ = nullptr;
    GstElement* encoder_ = nullptr;
    GstElement* parser_ = nullptr;
    GstCaps* caps_ = nullptr;
    GstElement* sink_ = nullptr;
    std::atomic<std::int64_t> last_sample_time_{0};
    Sample_callback callback_;
    Clock clock_;
    bool failed_ = false;
    bool frame_rate_known_ = false;
    double frame_rate_ = 0.0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

} // namespace keldo::cmp::plg::nvargus
