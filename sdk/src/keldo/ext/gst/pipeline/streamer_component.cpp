#include "keldo/ext/gst/pipeline/streamer_component.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/log/logger.h"
#include "keldo/net/network_interfaces.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"

#include <gst/gst.h>

namespace keldo::ext::gst::pipeline
{

namespace data = keldo::pb::container::v1::data;

cmp::Component_pipes streamer_input_pipes(Message_text description)
{
    return {{"input", cmp::Component_pipe(cmp::Message_type_set({"base_type_safe"}), "Input", description)}};
}

std::vector<cmp::Component_keyword> streamer_keywords()
{
    return {cmp::Component_keyword::video(), cmp::Component_keyword::network()};
}

std::optional<std::string> srt_launch_description(const std::string& head, const std::string& host,
                                                  const std::string& port)
{
    std::string launch = head;
    const auto last = head.rfind(" ! ");
    const std::string final_element = last == std::string::npos ? head : head.substr(last + 3);
    if (final_element.rfind("rtph264pay", 0) == 0 || final_element.rfind("rtph265pay", 0) == 0)
        launch = head.substr(0, last);
    else if (final_element.rfind("rtp", 0) == 0)
        return std::nullopt;
    return launch + " ! mpegtsmux alignment=7 ! srtserversink uri=" +
           util::quote_launch_value("srt://" + host + ":" + port + "?mode=listener") +
           " latency=0 wait-for-connection=false";
}

std::string udp_launch_description(const std::string& head, const std::string& host, const std::string& port)
{
    return head + "  ! udpsink auto-multicast=true ttl-mc=24 host=" + util::quote_launch_value(host) +
           " port=" + port;
}

void push_data_frames(Pipeline_config& config, const std::shared_ptr<cmp::msg::Base_type_safe>& message)
{
    const auto reader = message->read();
    for (const auto& item : reader->data())
        if (item.has_buffer())
            config.push(
                {message, reinterpret_cast<const std::uint8_t*>(item.buffer().data()), item.buffer().size()});
}

Streamer_component::Streamer_component(const cmp::plg::Plugin_callback_data& callbacks,
                                       const cmp::Property_id_to_value_map* values,
                                       const cmp::Component_info& info, const std::string& identifier,
                                       Message_text platform_description)
    : Plugin_component_implementation(callbacks), display_name_(info.display_name().str()),
      url_(net::list_network_interfaces()), config_(std::make_shared<Pipeline_config>())
{
    cmp::plg::refuse_stored_values(values, info, identifier);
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
        add_property("platform", cmp::prop::make_enum_choice_property(
                                     "Platform", std::move(platform_description), util::platform_enum_info(),
                                     static_cast<Enum_info::value_type>(platform_.platform)));
        add_property("override", cmp::prop::make_text_property(
                                     "Encoder Override", "Override the encoding pipeline with a custom one.",
                                     platform_.encoder_override));
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error,
                  format("Could not create properties for '%s': %s", "Streamer_platform_properties", e.what())
                      .str());
    }
}

Streamer_component::~Streamer_component()
{
    destroy_pipeline();
}

bool Streamer_component::initialize(const cmp::Component_context&)
{
    url_.read(property_access());
    Streamer_settings settings;
    settings.host = url_.host();
    settings.port = std::to_string(url_.port());
    settings.path = url_.path();
    settings.platform = util::platform_enum_info().enum_from_storage_string<util::Platform>(
        cmp::prop::read_string(property_access(), "platform"));
    settings.encoder_override = cmp::prop::read_string(property_access(), "override");
    settings_ = std::move(settings);
    config_->set_launch("");
    return true;
}

bool Streamer_component::start()
{
    return true;
}

bool Streamer_component::stop()
{
    destroy_pipeline();
    return true;
}

void Streamer_component::destroy_pipeline()
{
    if (pipeline_)
    {
        pipeline_->stop();
        pipeline_.reset();
    }
}

bool Streamer_component::process_message_exclusive(const std::string&,
                                                   const cmp::Component::Input_message& message,
                                                   const cmp::Delivery_record&)
{
    const auto& safe = cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe();
    if (pipeline_)
    {
        push_data_frames(*config_, safe);
        return true;
    }
    std::vector<data::Metadata> described;
    {
        const auto reader = safe->read();
        for (const auto& item : reader->data())
        {
            const auto& metadata = item.metadata();
            if (item.has_metadata() && metadata.has_codec() && metadata.has_timebase() &&
                metadata.codec().has_properties())
                described.push_back(metadata);
        }
    }
    // The message's own frames are not streamed: streaming begins with the next.
    for (const auto& metadata : described)
        build_pipeline(metadata);
    return true;
}

void Streamer_component::build_pipeline(const data::Metadata& metadata)
{
    const auto& codec =
        metadata.codec().properties().GetExtension(data::MediaCodecProperties::MediaProperties);
    // The stream's frame rate as a fraction, as its caps carry it; the time
    // base is the unit of the time stamps, not a rate.
    data::Rational framerate;
    framerate.set_numerator(0);
    framerate.set_denominator(1);
    if (metadata.has_framerate() && metadata.framerate() > 0)
    {
        gint numerator = 0;
        gint denominator = 1;
        gst_util_double_to_fraction(metadata.framerate(), &numerator, &denominator);
        framerate.set_numerator(static_cast<std::uint32_t>(numerator));
        framerate.set_denominator(static_cast<std::uint32_t>(denominator));
    }
    const std::string head =
        util::build_launch_description(codec, framerate, settings_.platform, settings_.encoder_override, 0);
    const auto launch = compose_launch(head, codec);
    if (!launch)
        return;
    config_->set_launch(*launch);
    destroy_pipeline();
    pipeline_ = std::make_unique<Gst_pipeline>(display_name_, config_);
    pipeline_->start();
    after_pipeline_start();
}

} // namespace keldo::ext::gst::pipeline
