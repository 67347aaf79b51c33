// The UDP Streamer: sends the video of its input as RTP packets over UDP to
// the configured host and port (a multicast group too), for example to
//   gst-launch-1.0 udpsrc port=5000 caps="application/x-rtp,media=video,encoding-name=H264,payload=96" !
//   rtph264depay ! decodebin ! autovideosink
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/gst/pipeline/streamer_component.h"

#include <chrono>
#include <thread>

namespace keldo::cmp::plg::streamer::udp
{

namespace gst_pipeline = keldo::ext::gst::pipeline;

class Udp_streamer final : public gst_pipeline::Streamer_component
{
  public:
    // The same identifier as the MJPEG streamer's: the registry tells the
    // two apart by type name.
    static inline const std::string identifier = "7bd118ba-dad9-402f-8beb-8acdeea645d8";

    Udp_streamer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Streamer_component(
              callbacks, values, static_component_info(), identifier,
              "The platform that is running the UDP stream.\nWhen running on a platform that is not "
              "in the list, set it to 'Other'.")
    {
    }
    ~Udp_streamer() override = default;

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::rtsp::streamer::Udp_streamer", gst_pipeline::streamer_input_pipes(), {},
            message_processing_policy::Exclusive, "UDP Streamer",
            "This component uses the UDP network control protocol to stream video over the network.\n\nThe "
            "incoming video stream should be in a raw format.",
            gst_pipeline::streamer_keywords(),
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<rect x="2" y="6" width="12" height="12" rx="2" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M14 10l6-3v10l-6-3" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<circle cx="20" cy="4" r="1.5" fill="#d2691e"/><circle cx="20" cy="20" r="1.5" fill="#d2691e"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    std::optional<std::string>
    compose_launch(const std::string& head,
                   const keldo::pb::container::v1::data::MediaCodecProperties&) const override
    {
        return gst_pipeline::udp_launch_description(head, settings().host, settings().port);
    }

    // Gives the new pipeline a second before the next message arrives.
    void after_pipeline_start() override { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); }
};

} // namespace keldo::cmp::plg::streamer::udp

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::streamer::udp::Udp_streamer)
