// The SRT Streamer: sends the video of its input as an MPEG transport stream
// through an SRT listener on the configured host and port, for example to
//   ffplay srt://127.0.0.1:5000
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/gst/pipeline/streamer_component.h"
#include "keldo/log/logger.h"

namespace keldo::cmp::plg::streamer::srt
{

namespace gst_pipeline = keldo::ext::gst::pipeline;
using Srt_streamer_properties = gst_pipeline::Streamer_platform_properties;

class Srt_streamer final : public gst_pipeline::Streamer_component
{
  public:
    static inline const std::string identifier = "084f6bee-9208-4441-948c-affadbac8b1a";

    Srt_streamer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Streamer_component(
              callbacks, values, static_component_info(), identifier,
              "The platform that is running the SRT stream.\nWhen running on a platform that is not "
              "in the list, set it to 'Other'.")
    {
    }
    ~Srt_streamer() override = default;

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::rtsp::streamer::Srt_streamer", gst_pipeline::streamer_input_pipes(), {},
            message_processing_policy::Exclusive, "SRT Streamer",
            "This component uses the SRT network control protocol to stream video over the network.",
            gst_pipeline::streamer_keywords(),
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<rect x="2" y="6" width="12" height="12" rx="2" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M14 10l6-3v10l-6-3" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M17 3c2 1 4 3 5 5M17 21c2-1 4-3 5-5" fill="none" stroke="#d2691e" stroke-width="1.5"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    std::optional<std::string>
    compose_launch(const std::string& head,
                   const keldo::pb::container::v1::data::MediaCodecProperties& codec) const override
    {
        auto launch = gst_pipeline::srt_launch_description(head, settings().host, settings().port);
        if (!launch)
            KELDO_LOG(Error, make_log_message(
                                 "an MPEG transport stream cannot carry the codec " +
                                 keldo::pb::container::v1::data::MediaCodecProperties::MediaCodecId_Name(
                                     codec.codecid())));
        return launch;
    }
};

} // namespace keldo::cmp::plg::streamer::srt

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::streamer::srt::Srt_streamer)
