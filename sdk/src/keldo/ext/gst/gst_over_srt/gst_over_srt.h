// Gst_over_srt: the transcoding pipeline of a camera board. Front and rear
// RTSP cameras and a PTZ picture (the PTZ client's interpipe, or a looping
// PNG still image) are decoded into device memory, combined by two projectors
// and served as a panorama (H.265, 2560x1280, SRT port base + 3) and a
// lookout (H.264, 800x480, SRT port base + 2) stream, each behind a valve.
// The cameras are read through their Camera_source (the relay that bounds
// their messages); after an error the pipeline plays again after a pause.
#pragma once

#include "keldo/ext/gst/impl/pipeline_base.h"
#include "keldo/ext/gst/retain_ptr.h"
#include "keldo/ext/gst/rtsp/client/camera_source.h"
#include "keldo/run/runnable.h"

#include <boost/config.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

namespace keldo::ext::gst::gst_over_srt
{

// "gst_over_srt" in the program's data directory: "lookout.json",
// "panorama.json" and the still image "ptz_still.png".
BOOST_SYMBOL_VISIBLE std::filesystem::path device_configuration_folder();
inline constexpr const char* still_image_name = "ptz_still.png";

// The input elements of one camera: an RTSP source, tee, two queues and two
// interpipe sinks when it has a URI; an interpipe source and a converter
// when it has none.
struct Camera_branch
{
    Retain_ptr<GstElement> interpipe_source;
    Retain_ptr<GstElement> rtsp_source;
    Retain_ptr<GstElement> queue;
    Retain_ptr<GstElement> decoder;
    Retain_ptr<GstElement> converter;
    Retain_ptr<GstElement> tee;
    Retain_ptr<GstElement> queue0;
    Retain_ptr<GstElement> interpipe_sink0;
    Retain_ptr<GstElement> queue1;
    Retain_ptr<GstElement> interpipe_sink1;
};

// The elements of one output, from its two interpipe sources to its SRT sink.
struct Output_branch
{
    Retain_ptr<GstElement> interpipe_source0;
    Retain_ptr<GstElement> queue0;
    Retain_ptr<GstElement> converter0;
    Retain_ptr<GstElement> interpipe_source1;
    Retain_ptr<GstElement> queue1;
    Retain_ptr<GstElement> converter1;
    Retain_ptr<GstElement> projector;
    Retain_ptr<GstElement> transform;
    Retain_ptr<GstElement> encoder;
    Retain_ptr<GstElement> queue;
    Retain_ptr<GstElement> payloader;
    Retain_ptr<GstElement> valve;
    Retain_ptr<GstElement> srt_sink;
};

enum class Output
{
    panorama,
    lookout,
};

class BOOST_SYMBOL_VISIBLE Gst_over_srt : public Pipeline_base<keldo::run::Runnable>
{
  public:
    Gst_over_srt(int base_port, std::string front_uri, std::string rear_uri, bool ptz_present,
                 unsigned panorama_bitrate, unsigned panorama_iframe_interval);
    ~Gst_over_srt() override;

    // Sets that output's valve to drop (true) or pass (false) its stream;
    // nothing before the graph is built.
    void set_stream_drop(Output output, bool drop);

    // Emitted with false on the loop thread when the pipeline reaches its end of stream.
    boost::signals2::signal<void(bool)> ended;

  protected:
    // The graph; false (after an Error line for each) when an element that
    // the graph needs cannot be created. On a built object: PLAYING only.
    bool build() override;
    // Brings the pipeline down to READY (the cameras' connections close)
    // and plays it again after the cameras' pause: the reconnect interval,
    // longer after a camera's message beyond a bound (the base has logged
    // the error).
    bool on_error(GstMessage* message) override;
    // The same after a camera's message beyond a bound: the library tells a
    // close after PLAY as a warning and waits for ever.
    bool on_warning(GstMessage* message) override;
    void teardown() override;
    // Ends the loop and emits ended.
    bool on_eos(GstMessage* message) override;

  private:
    bool build_camera(Camera_branch& branch, const std::string& name, const std::string& uri,
                      rtsp::client::Camera_source* camera);
    bool build_output(Output_branch& branch, const std::string& name, const std::string& codec,
                      const std::string& configuration_file, int srt_port);
    static void on_rtsp_pad(GstElement* source, GstPad* pad, gpointer self);
    static void on_decoder_pad(GstElement* decoder, GstPad* pad, gpointer self);
    void restart_later();
    // Plays the pipeline once the restart is due, or waits on.
    static gboolean on_restart_due(gpointer self);
    void arm_restart(std::chrono::steady_clock::duration wait);
    void cancel_restart();

    const int base_port_;
    const std::string front_uri_;
    const std::string rear_uri_;
    const bool ptz_present_;
    const unsigned panorama_bitrate_;
    const unsigned panorama_iframe_interval_;
    std::atomic<bool> built_{false};
    bool missing_factory_ = false;
    // The loop thread only: the restart after an error.
    GSource* restart_source_ = nullptr;
    std::chrono::steady_clock::time_point restart_due_{};

    rtsp::client::Camera_source front_camera_;
    rtsp::client::Camera_source back_camera_;

    // Released in the reverse order: lookout, panorama, still image, ptz, back, front.
    Camera_branch front_;
    Camera_branch back_;
    Camera_branch ptz_;
    Retain_ptr<GstElement> still_source_;
    Retain_ptr<GstElement> still_parser_;
    Retain_ptr<GstElement> still_decoder_;
    Output_branch panorama_;
    Output_branch lookout_;
};

} // namespace keldo::ext::gst::gst_over_srt
