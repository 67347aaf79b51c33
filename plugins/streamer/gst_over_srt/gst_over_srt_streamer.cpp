// The GST over SRT Streamer: runs a camera board's transcoding pipeline
// (front, rear and PTZ camera into a panorama on SRT port + 3 and a lookout on
// port + 2), rebuilt when the PTZ camera reports its state and after an end of
// stream. Its two control pipes switch the streams: a first sensor value
// above 0 drops that stream, 0 or below lets it flow.
//   ffplay srt://127.0.0.1:5002
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/url_property_group.h"
#include "keldo/ext/gst/gst_over_srt/gst_over_srt.h"
#include "keldo/ext/gst/rtsp/client/gst_rtsp_client.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/network_interfaces.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <boost/signals2/connection.hpp>
#include <gst/gst.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>

namespace keldo::cmp::plg::streamer::gst_over_srt
{

namespace gos = keldo::ext::gst::gst_over_srt;
using keldo::ext::gst::rtsp::client::Gst_rtsp_client;

// The initial values double as the defaults offered by the properties that the constructor
// registers. initialize overwrites them from the stored properties, and a rebuild reads them from
// here, so a changed property has no effect before the next initialize.
struct Gst_over_srt_streamer_properties
{
    std::string front_uri = "rtsp://127.0.0.1:554/0";
    std::string rear_uri = "rtsp://127.0.0.1:554/0";
    std::string ptz_uri = "rtsp://127.0.0.1:554/0";
    // In bits per second, so 4000000 is 4 Mbit/s.
    std::uint32_t panorama_bitrate = 4000000;
    std::uint32_t panorama_iframe_interval = 1;
};

// Signal handlers never touch the pipeline themselves: they store state and raise
// restart_requested_, and the periodic runnable does the replacement. This matters because stop
// and the rebuild call into the pipeline while they hold pipeline_mutex_. A handler that took the
// mutex as well could block against them.
class Gst_over_srt_streamer final : public Plugin_component_implementation
{
  public:
    static inline const std::string identifier = "eba399fb-ae86-4d66-b932-8b84fe3b3c3c";

    // The two groups of properties are registered in separate try blocks, so a failure in the url
    // group is logged and the camera properties are still added. Inside a block, a throw skips the
    // properties that follow it.
    Gst_over_srt_streamer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), url_(lyr::msg::system_v2::list_network_interfaces())
    {
        refuse_stored_values(values, static_component_info(), identifier);
        url_.set_port_automatic_support(true);
        try
        {
            url_.create_properties(*this);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(
                Error,
                format("Could not create properties for '%s': %s", "keldo::cmp::prop::Url", e.what()).str());
        }
        try
        {
            add_property("camera front uri",
                         prop::make_text_property("Camera front", "Uri of the front facing camera",
                                                  settings_.front_uri));
            // The key says "back" although the label says "rear". initialize reads by this exact
            // key, so the two places have to change together.
            add_property(
                "camera back uri",
                prop::make_text_property("Camera rear", "Uri of the rear facing camera", settings_.rear_uri));
            add_property("camera ptz uri",
                         prop::make_text_property("Camera PTZ", "Uri of the ptz camera", settings_.ptz_uri));
            add_property(
                "panorama bitrate",
                prop::make_unsigned_property("Panorama bitrate",
                                             "Encoding bitrate of the panorama stream (in bits per second)",
                                             settings_.panorama_bitrate));
            add_property("panorama iframeinterval",
                         prop::make_unsigned_property("Panorama iframe interval", "Iframe interal in seconds",
                                                      settings_.panorama_iframe_interval));
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not create properties for '%s': %s",
                                    "Gst_over_srt_streamer_properties", e.what())
                                 .str());
        }
        // GStreamer has to be initialized before its other calls. Repeated calls in one process do
        // nothing, so several instances can each do this; the null arguments mean that no command
        // line is handed over.
        gst_init(nullptr, nullptr);
    }

    // The connections go first because their slots capture this. The lock lives only in this body,
    // so it is released before the mutex member is destroyed.
    ~Gst_over_srt_streamer() override
    {
        ptz_connection_.disconnect();
        pipeline_connection_.disconnect();
        ptz_client_.reset();
        std::lock_guard<std::mutex> lock(pipeline_mutex_);
        pipeline_.reset();
    }

    // Built once, on the first call, and shared by all instances. It has to be static because the
    // constructor already passes it on. The pipe names are compared as literal strings in
    // process_message_exclusive, so a rename here needs the same rename there. The empty braces
    // after the inputs mean there are no output pipes.
    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::rtsp::streamer::Gst_over_srt_streamer",
            {{"panorama ctrl", Component_pipe(Message_type_set({"base_type_safe"}), "Panorama ctrl",
                                              "Enable or disable panorama stream")},
             {"lookout ctrl", Component_pipe(Message_type_set({"base_type_safe"}), "Lookout ctrl",
                                             "Enable or disable lookout stream")}},
            {}, message_processing_policy::Exclusive, "GST over SRT Streamer",
            "This component transcodes and stitches a RTSP camera stream and streams it over SRT.",
            {Component_keyword::video(), Component_keyword::network()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<text x="1" y="9" font-size="7" font-family="sans-serif" fill="#3c6e9f">GST</text>)"
            R"(<text x="1" y="21" font-size="7" font-family="sans-serif" fill="#d2691e">SRT</text>)"
            R"(<rect x="14" y="6" width="9" height="7" rx="1" fill="none" stroke="#3c6e9f" stroke-width="1.2"/>)"
            R"(<path d="M14 16a4 4 0 0 1 4 4M14 18a2 2 0 0 1 2 2" fill="none" stroke="#3c6e9f" stroke-width="1.2"/>)"
            R"(</svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Leaves the component without a pipeline: one appears only after the PTZ client has reported
    // a state and the runnable has acted on it.
    bool initialize(const Component_context&) override
    {
        KELDO_LOG_STREAM(Debug) << "INIT" << std::endl;
        url_.read(property_access());
        settings_.front_uri = prop::read_string(property_access(), "camera front uri");
        settings_.rear_uri = prop::read_string(property_access(), "camera back uri");
        settings_.ptz_uri = prop::read_string(property_access(), "camera ptz uri");
        settings_.panorama_bitrate = prop::read_unsigned(property_access(), "panorama bitrate");
        settings_.panorama_iframe_interval =
            prop::read_unsigned(property_access(), "panorama iframeinterval");
        port_ = static_cast<int>(url_.port());
        ptz_present_ = false;
        // Makes the first report count even when it equals the assumed state. With ptz_present_
        // false and a first report of false, on_ptz_state would otherwise return early and the
        // front and rear cameras would get no pipeline.
        ptz_state_pending_ = true;
        {
            std::lock_guard<std::mutex> lock(pipeline_mutex_);
            // Disconnected before the reset, so that an end signalled during destruction does not
            // ask for a rebuild.
            pipeline_connection_.disconnect();
            pipeline_.reset();
        }
        ptz_connection_.disconnect();
        ptz_client_ =
            std::make_unique<Gst_rtsp_client>("ptz_client", settings_.ptz_uri, std::nullopt, "0", 5);
        // Connected here while the client is started only in start, so the first state report
        // finds its handler.
        ptz_connection_ = ptz_client_->stream_selected.connect([this](bool state) { on_ptz_state(state); });
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        return {new run::Simple_blocking_runnable([this] { rebuild_if_requested(); }, 0.5)};
    }

    bool start() override
    {
        // Discards a request left from an earlier run. It has to come before the client starts,
        // since a report may raise the flag at once.
        restart_requested_.exchange(false);
        // An empty URI is only warned about: the client is still started and start still succeeds.
        if (settings_.ptz_uri.empty())
            KELDO_LOG(Warning, "GST over SRT Streamer: no PTZ camera URI, no stream will be served.");
        if (ptz_client_)
            ptz_client_->start();
        return true;
    }

    // The pipeline is stopped but kept. The mutex is released before the client is stopped, so no
    // pipeline lock is held during that call.
    bool stop() override
    {
        {
            std::lock_guard<std::mutex> lock(pipeline_mutex_);
            if (pipeline_)
                pipeline_->stop();
        }
        if (ptz_client_)
            ptz_client_->stop();
        return true;
    }

    // Only the first value of the first sensor counts: 1.0 gives drop = true, while 0.0 and -1.0
    // give false. A message without such a value is accepted and leaves both streams as they are,
    // and so does one from another pipe name.
    bool process_message_exclusive(const std::string& input_pipe_id, const Component::Input_message& message,
                                   const Delivery_record&) override
    {
        const auto& safe = message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe();
        bool drop = false;
        {
            // The inner block releases the reader before pipeline_mutex_ is taken, so the two are
            // not held together.
            const auto reader = safe->read();
            if (reader->sensors_size() == 0 || reader->sensors(0).doublevalue_size() == 0)
                return true;
            drop = reader->sensors(0).doublevalue(0) > 0;
        }
        const char* text = drop ? "true" : "false";
        if (input_pipe_id == "panorama ctrl")
        {
            set_stream_drop(gos::Output::panorama, drop);
            KELDO_LOG(Debug, format("Set panorama stream to: %s", text).str());
        }
        else if (input_pipe_id == "lookout ctrl")
        {
            set_stream_drop(gos::Output::lookout, drop);
            KELDO_LOG(Debug, format("Set lookout stream to: %s", text).str());
        }
        return true;
    }

  private:
    // Does nothing while no pipeline exists, which is the case between initialize and the first
    // rebuild.
    void set_stream_drop(gos::Output output, bool drop)
    {
        std::lock_guard<std::mutex> lock(pipeline_mutex_);
        if (pipeline_)
            pipeline_->set_stream_drop(output, drop);
    }

    // Repeated reports of the same state are ignored, so a running pipeline is not torn down for
    // them. After true, another true returns early, while false asks for a rebuild without the PTZ
    // camera.
    void on_ptz_state(bool state)
    {
        if (state == ptz_present_ && !ptz_state_pending_)
            return;
        ptz_state_pending_ = false;
        KELDO_LOG_STREAM(Debug) << "RTSP STATE = " << (state ? 1 : 0) << std::endl;
        // Stored before the flag is raised, so a rebuild that sees the flag also sees the new
        // state.
        ptz_present_ = state;
        restart_requested_.exchange(true);
    }

    void on_pipeline_ended(bool) { restart_requested_.exchange(true); }

    void rebuild_if_requested()
    {
        // Tested before locking, so a tick without a request never waits for the mutex.
        if (!restart_requested_)
            return;
        std::lock_guard<std::mutex> lock(pipeline_mutex_);
        // The old pipeline must be stopped here, because the assignment below constructs the new
        // one, with the same port, before it destroys the old.
        if (pipeline_)
            pipeline_->stop();
        pipeline_connection_.disconnect();
        pipeline_ = std::make_unique<gos::Gst_over_srt>(port_, settings_.front_uri, settings_.rear_uri,
                                                        ptz_present_, settings_.panorama_bitrate,
                                                        settings_.panorama_iframe_interval);
        // Connected before the start, so that a pipeline that ends immediately still triggers
        // another rebuild.
        pipeline_connection_ = pipeline_->ended.connect([this](bool ended) { on_pipeline_ended(ended); });
        pipeline_->start();
        restart_requested_.exchange(false);
    }

    prop::Url_property_group url_;
    Gst_over_srt_streamer_properties settings_;
    // Base port, replaced in initialize. With 5000 the lookout is on 5002 and the panorama on
    // 5003.
    int port_ = 5000;
    // The three flags are atomic because the signal handlers and the runnable use them without a
    // common lock.
    std::atomic<bool> ptz_present_{false};
    std::atomic<bool> ptz_state_pending_{true};
    std::atomic<bool> restart_requested_{false};
    // Replaced by the rebuild while the message thread and stop use it.
    std::mutex pipeline_mutex_;
    std::unique_ptr<gos::Gst_over_srt> pipeline_;
    std::unique_ptr<Gst_rtsp_client> ptz_client_;
    // Declared after the pipeline and the client, so both connections are destroyed, and thereby
    // disconnected, before the objects they listen to.
    boost::signals2::scoped_connection pipeline_connection_;
    boost::signals2::scoped_connection ptz_connection_;
};

} // namespace keldo::cmp::plg::streamer::gst_over_srt

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::streamer::gst_over_srt::Gst_over_srt_streamer)
