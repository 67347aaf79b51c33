// The frame of the SRT and UDP streamer components: the URL group with the
// platform and encoder override, a settings snapshot at initialisation, and
// a private Gst_pipeline composed and started on the first message whose
// data carries a complete media description; later frames are streamed.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/prop/url_property_group.h"
#include "keldo/ext/gst/pipeline/gst_pipeline.h"
#include "keldo/ext/gst/util/launch_string.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Metadata.pb.h"

#include <boost/config.hpp>

#include <memory>
#include <optional>
#include <string>

namespace keldo::ext::gst::pipeline
{

// The platform and the encoder override of a streamer.
struct Streamer_platform_properties
{
    util::Platform platform = util::Platform::Other;
    std::string encoder_override;
};

// The one input pipe "input" of every streamer.
cmp::Component_pipes streamer_input_pipes(Message_text description = "Video messages.");
// "video" and "network".
std::vector<cmp::Component_keyword> streamer_keywords();

// The SRT streamer's description: the head without its final H.264 or H.265
// RTP payloader (the parsed byte stream feeds the multiplexer), then
// mpegtsmux and an SRT listener on the host and port (an srtserversink with a
// host in its URI would call out instead of listening) that does not hold the
// stream while nobody watches. None for a head that ends in another
// payloader: a transport stream cannot carry that codec.
std::optional<std::string> srt_launch_description(const std::string& head, const std::string& host,
                                                  const std::string& port);
// The UDP streamer's: the head, then udpsink to the host and port.
std::string udp_launch_description(const std::string& head, const std::string& host, const std::string& port);

// Hands every Buffer of the message's data items, in order, to the
// configuration's push entry; each frame keeps the message alive until
// GStreamer releases it, and the shared message stays unchanged for its other
// receivers.
void push_data_frames(Pipeline_config& config, const std::shared_ptr<cmp::msg::Base_type_safe>& message);

// The settings in force after initialize.
struct Streamer_settings
{
    std::string host;
    std::string port;
    std::string path;
    util::Platform platform = util::Platform::Other;
    std::string encoder_override;
};

class BOOST_SYMBOL_VISIBLE Streamer_component : public cmp::plg::Plugin_component_implementation
{
  public:
    // With stored values it throws the construction-from-properties
    // exception naming the identifier. Declares the URL group's properties,
    // then "platform" (with that description) and "override".
    Streamer_component(const cmp::plg::Plugin_callback_data& callbacks,
                       const cmp::Property_id_to_value_map* values, const cmp::Component_info& info,
                       const std::string& identifier, Message_text platform_description);
    ~Streamer_component() override;

    bool initialize(const cmp::Component_context& context) override;
    bool start() override;
    bool stop() override;
    bool process_message_exclusive(const std::string& input_pipe_id,
                                   const cmp::Component::Input_message& message,
                                   const cmp::Delivery_record& record) override;

  protected:
    // The whole launch description from the builder's head; none (after its
    // own log line) when the stream cannot be sent this way.
    virtual std::optional<std::string>
    compose_launch(const std::string& head,
                   const keldo::pb::container::v1::data::MediaCodecProperties& codec) const = 0;
    // After the new pipeline was started, still on the message thread.
    virtual void after_pipeline_start() {}

    const Streamer_settings& settings() const { return settings_; }
    const std::shared_ptr<Pipeline_config>& config() const { return config_; }

  private:
    void build_pipeline(const keldo::pb::container::v1::data::Metadata& metadata);
    void destroy_pipeline();

    const std::string display_name_;
    cmp::prop::Url_property_group url_;
    Streamer_platform_properties platform_;
    Streamer_settings settings_;
    std::shared_ptr<Pipeline_config> config_;
    std::unique_ptr<Gst_pipeline> pipeline_;
};

} // namespace keldo::ext::gst::pipeline
