// The RTMP Streamer: publishes the H.264 video of its input with AAC sound
// from the machine's default audio input as FLV to an RTMP server, for
// example one started with
//   ffmpeg -listen 1 -i rtmp://127.0.0.1:1935/live/stream -c copy out.flv
#include "keldo/auth/default_credentials.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/gst/pipeline/streamer_component.h"
#include "keldo/log/logger.h"

#include <boost/optional/bad_optional_access.hpp>

namespace keldo::cmp::plg::streamer::rtmp
{

namespace gst_pipeline = keldo::ext::gst::pipeline;
using ext::gst::util::quote_launch_value;

// The settings object of the location.
struct Rtmp_streamer_properties
{
    // Filled by initialize from the "location" property and quoted into the launch description by
    // start, so a change of the property in between waits for the next initialize.
    std::string location;
};

// One configuration object lives as long as the component and links its parts: start writes the
// launch text into it and builds a pipeline on it, and each message pushes its frames through it.
class Rtmp_streamer final : public Plugin_component_implementation
{
  public:
    static inline const std::string identifier = "48c4d10e-ab8c-43cf-9d2d-5369c12021a8";

    // The credentials record begins with the device defaults, and the configuration is made once
    // here; later starts change its content and never replace the object.
    Rtmp_streamer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), credentials_(default_credentials()),
          config_(std::make_shared<gst_pipeline::Pipeline_config>())
    {
        // Stored values go to this call alone, before a property exists; nothing below reads them.
        refuse_stored_values(values, static_component_info(), identifier);
        try
        {
            // Each group has a try block of its own: when the location fails with a standard
            // exception, the error is logged and the credentials are still added.
            add_property("location",
                         prop::make_text_property("Server location",
                                                  "Server url to connect the rtmp streamer to", ""));
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error,
                      format("Could not create properties for '%s': %s", "Rtmp_streamer_properties", e.what())
                          .str());
        }
        try
        {
            credentials_.add_definitions(*this);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not create properties for '%s': %s",
                                    "keldo::cmp::prop::Username_password", e.what())
                                 .str());
        }
    }

    // Covers destruction without a stop before it: the pipeline is stopped and released while the
    // configuration it shares still exists.
    ~Rtmp_streamer() override { destroy_pipeline(); }

    static const Component_info& static_component_info()
    {
        // Built on the first call and shared by all instances. The empty braces after the input
        // pipes say that the component has no outputs.
        static const Component_info info(
            "keldo::cmp::plg::streamer::rtmp::Rtmp_streamer",
            gst_pipeline::streamer_input_pipes("Video and Audio messages."), {},
            message_processing_policy::Exclusive, "RTMP Streamer",
            "This component streams video and audio to a RTMP server.", gst_pipeline::streamer_keywords(),
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<rect x="2" y="6" width="12" height="12" rx="2" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M14 10l6-3v10l-6-3" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M18 2v4M16 4h4" stroke="#d2691e" stroke-width="1.5"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // The fixed description with the location and the user name, each one
    // quoted value. The password is no part of it: GStreamer prints the
    // description it parses, so the pipeline sets it on "rtmpsink" after
    // parsing.
    static std::string launch_description(const std::string& location, const std::string& user)
    {
        // Two branches meet in the muxer "m": the pushed H.264, which h264parse repacks from
        // byte-stream to the avc form that FLV carries, and the ALSA input encoded to AAC, which
        // joins through the closing "m.". config-interval=-1 repeats the parameter sets with each
        // key frame, so that a late viewer can decode. The muxer's latency is in nanoseconds, here
        // half a second. The name "rtmpsink" must stay the same as in start, which addresses the
        // password to it.
        return "appsrc name=videosrc is-live=true do-timestamp=true format=GST_FORMAT_TIME ! "
               "video/x-h264,stream-format=byte-stream ! queue ! h264parse config-interval=-1 "
               "disable-passthrough=true ! video/x-h264,stream-format=avc ! queue ! flvmux streamable=true "
               "name=m "
               "latency=500000000 ! queue ! rtmp2sink name=rtmpsink location=" +
               quote_launch_value(location) + " username=" + quote_launch_value(user) +
               " alsasrc device=default provide-clock=false do-timestamp=true ! queue ! "
               "audio/x-raw,format=F32LE,rate=96000 ! avenc_aac ! m. ";
    }

    bool initialize(const Component_context&) override
    {
        properties_.location = prop::read_string(property_access(), "location");
        credentials_.read_value(property_access());
        // Clears the description of an earlier run; start writes the real one.
        config_->set_launch("");
        return true;
    }

    bool start() override
    {
        const auto& credentials = credentials_.value();
        // Leaves start before the configuration or a running pipeline is touched.
        if (!credentials)
            throw boost::bad_optional_access();
        // The password never reaches a log line: the configuration masks it.
        config_->set_launch(launch_description(properties_.location, credentials->first),
                            {credentials->second}, {{"rtmpsink", "password", credentials->second}});
        // A start without a stop before it replaces the pipeline. The old one goes first, so that
        // two never hold the audio device or publish at the same time.
        destroy_pipeline();
        pipeline_ = std::make_unique<gst_pipeline::Gst_pipeline>("RTMP Streamer", config_);
        pipeline_->start();
        return true;
    }

    bool stop() override
    {
        destroy_pipeline();
        return true;
    }

    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        const auto& safe = message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe();
        // Without a pipeline, before start or after stop, the message is accepted and dropped.
        if (pipeline_)
            gst_pipeline::push_data_frames(*config_, safe);
        return true;
    }

  private:
    // The factory defaults of device logins: a build setting, never logged.
    static prop::Credentials_property_definition_record::Value default_credentials()
    {
        const auto& defaults = auth::default_credentials("device");
        return {defaults.user, defaults.password};
    }

    void destroy_pipeline()
    {
        // Does nothing without a pipeline, so start, stop and the destructor can each call it
        // whatever ran before.
        if (pipeline_)
        {
            pipeline_->stop();
            pipeline_.reset();
        }
    }

    Rtmp_streamer_properties properties_;
    prop::Credentials_property_definition_record credentials_;
    // Declared before pipeline_, so it is destroyed after it.
    std::shared_ptr<gst_pipeline::Pipeline_config> config_;
    std::unique_ptr<gst_pipeline::Gst_pipeline> pipeline_;
};

} // namespace keldo::cmp::plg::streamer::rtmp

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::streamer::rtmp::Rtmp_streamer)
