// ONVIF Client: receives the RTSP stream of one media profile of an ONVIF
// device and mirrors the profile's video encoder configuration in eight
// properties, whose choices and ranges the device's options give and whose
// values are written to the device at initialise and, after an RPC change,
// at start.
#include "onvif_client_discoverer.h"
#include "onvif_client_properties.h"

#include "../onvif_client_icon.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/onvif/client/encoder_option_set.h"
#include "keldo/cmp/plg/onvif/client/onvif_client_base.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/exception.h"
#include "keldo/ext/gsoap/onvif/data/tt/encoding_info.h"
#include "keldo/ext/gsoap/onvif/data/tt/profile.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"

#include <cmath>
#include <limits>

namespace keldo::cmp::plg::onvif::client::client
{
namespace
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;
using keldo::ext::gsoap::onvif::client::Media_binding_proxy;

const msg::Property_id_set& rpc_excluded_property_ids()
{
    static const msg::Property_id_set ids = msg::with_base_property_ids(
        {prop::branch_property_id(), prop::stream_index_property_id(), prop::onvif_device_uri_property_id(),
         prop::onvif_profile_token_property_id(), prop::rtsp_uri_property_id()});
    return ids;
}

std::int32_t to_int32(std::int64_t value)
{
    if (value < 0 || value > std::numeric_limits<std::int32_t>::max())
        throw Bad_cast_to();
    return static_cast<std::int32_t>(value);
}

std::int32_t rounded_int32(double value)
{
    const double rounded = std::round(value);
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        throw Bad_cast_to();
    return static_cast<std::int32_t>(rounded);
}

} // namespace

class Onvif_client final : public Onvif_client_base
{
  public:
    Onvif_client(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Onvif_client_base(callbacks, values)
    {
        rpc_ = std::make_unique<msg::Rpc_manager>(static_component_info(), &property_access());
        if (!values)
            return;
        encoder_.read_stored_values(*values);
        update_encoder_property_definitions();
        encoder_.add_definitions(*this);
        rpc_->add_property_face(rpc_excluded_property_ids(),
                                [this](const msg::Rpc_request& request, const msg::Rpc_call& call)
                                { set_rpc_property_value(request, call); });
    }

    ~Onvif_client() override { rpc_.reset(); }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            onvif_client_type_name(),
            builtin::make_pipes({{"input",
                                  {message_type::base_type_safe()},
                                  "PTZ",
                                  "Messages containing PTZ commands that are sent to the ONVIF device."}}),
            builtin::make_pipes(
                {{"output", {message_type::base_type_safe()}, "Output", "The selected RTSP stream."}}),
            1, "ONVIF Client",
            "The ONVIF Client connects to an ONVIF device and captures its main RTSP video stream.\n\n"
            "By linking a PTZ Controller to the 'PTZ' input pipe of the ONVIF Client, it is also possible to "
            "remotely control\na PTZ-capable ONVIF device.\n\n"
            "When setting the properties check the tooltip of the selected option to ensure that it is supported\n"
            "by the RTSP stream\u2019s camera.",
            {Component_keyword::discovery_only(), keyword_onvif(), Component_keyword::video(),
             Component_keyword::ptz(), Component_keyword::network(), Component_keyword::rpc()},
            onvif_client_icon);
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override
    {
        if (!Onvif_client_base::initialize(context))
            return false;
        encoder_.read_values(property_access());
        apply_video_encoder_configuration();
        encoder_update_pending_ = false;
        return true;
    }

    bool start() override
    {
        if (!Onvif_client_base::start())
            return false;
        if (encoder_update_pending_)
        {
            apply_video_encoder_configuration();
            encoder_update_pending_ = false;
        }
        return true;
    }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        rpc_->process_control_message(message);
    }

  private:
    const std::string& device_uri_text() const
    {
        static const std::string none;
        return device_uri().value() ? *device_uri().value() : none;
    }

    Media_binding_proxy* media_proxy(Connection& connection) const
    {
        auto* media = connection.media_proxy();
        if (!media)
            KELDO_LOG(Warning,
                      make_log_message(format("ONVIF device '%s' does not support media.", device_uri_text()).str()));
        return media;
    }

    std::shared_ptr<tt::Video_encoder_configuration> profile_video_encoder_configuration(Media_binding_proxy& media)
    {
        const std::string& token = profile_token().value().value();
        auto profile = media.get_profile(token);
        if (!profile)
        {
            KELDO_LOG(
                Warning,
                make_log_message(
                    format("Could not get ONVIF profile with token '%s'.", log::client_text(token)).str()));
            return nullptr;
        }
        if (!profile->video_encoder_configuration())
            KELDO_LOG(Debug, make_log_message(
                                 format("Could not get ONVIF video encoder configuration from profile with token '%s'.",
                                        token)
                                     .str()));
        return profile->video_encoder_configuration();
    }

    // The device query at construction, over a connection of its own.
    void update_encoder_property_definitions()
    {
        const auto connection = make_connection();
        auto* media = media_proxy(*connection);
        if (!media)
            return;
        const auto current = profile_video_encoder_configuration(*media);
        if (!current)
            return;
        const auto options = media->get_video_encoder_configuration_options();
        if (!options)
        {
            KELDO_LOG(Warning, make_log_message(format("ONVIF device '%s' does not provide video encoder "
                                                       "configuration options.",
                                                       device_uri_text())
                                                    .str()));
            return;
        }
        encoder_.apply(*make_encoder_option_set(*current, *options));
    }

    void apply_video_encoder_configuration()
    {
        if (set_video_encoder_configuration())
            KELDO_LOG(Info, make_log_message(format("Successfully set video encoder configuration of ONVIF "
                                                    "device '%s'.",
                                                    device_uri_text())
                                                 .str()));
        else
            KELDO_LOG(Warning, make_log_message(format("Could not set video encoder configuration of ONVIF "
                                                       "device '%s'.",
                                                       device_uri_text())
                                                    .str()));
    }

    bool set_video_encoder_configuration()
    {
        auto* media = media_proxy(connection());
        if (!media)
            return false;
        const auto current = profile_video_encoder_configuration(*media);
        if (!current)
            return false;

        const auto encoding = static_cast<tt::Video_encoding>(
            tt::video_encoding_info().value_from_storage_string(encoder_.video_encoding.value().value()));
        const auto& size = encoder_.resolution.value().value();
        tt::Video_resolution resolution(to_int32(size.first), to_int32(size.second));
        const auto quality = static_cast<float>(encoder_.video_quality.value().value());
        auto rate_control = std::make_shared<tt::Video_rate_control>(
            rounded_int32(encoder_.framerate.value().value()), to_int32(encoder_.encoding_interval.value().value()),
            rounded_int32(encoder_.kbitrate.value().value()));
        std::shared_ptr<tt::Mpeg4_configuration> mpeg4;
        std::shared_ptr<tt::H264_configuration> h264;
        if (encoding == tt::Video_encoding::mpeg4)
            mpeg4 = std::make_shared<tt::Mpeg4_configuration>(
                to_int32(encoder_.gov_length.value().value()),
                static_cast<tt::Mpeg4_profile>(tt::mpeg4_profile_info().value_from_storage_string(
                    encoder_.video_encoding_profile.value().value())));
        else if (encoding == tt::Video_encoding::h264)
            h264 = std::make_shared<tt::H264_configuration>(
                to_int32(encoder_.gov_length.value().value()),
                static_cast<tt::H264_profile>(tt::h264_profile_info().value_from_storage_string(
                    encoder_.video_encoding_profile.value().value())));
        const tt::Video_encoder_configuration configuration(
            static_cast<const tt::Configuration_entity&>(*current), encoding, resolution, quality,
            std::move(rate_control), std::move(mpeg4), std::move(h264), current->multicast,
            current->session_timeout);
        return media->set_video_encoder_configuration(configuration);
    }

    void set_rpc_property_value(const msg::Rpc_request& request, const msg::Rpc_call& call)
    {
        if (rpc_excluded_property_ids().count(request.args(0)) != 0)
            return;
        const auto access =
            lock_processing_exclusive(static_cast<std::int32_t>(builtin::rpc_property_set_event));
        if (!handle_credentials_property(request, call) && try_set_encoder_property(request, call))
            encoder_update_pending_ = true;
    }

    bool try_set_encoder_property(const msg::Rpc_request& request, const msg::Rpc_call& call)
    {
        auto& access = property_access();
        return encoder_.video_encoding.set_from_rpc(access, request, call) ||
               encoder_.resolution.set_from_rpc(access, request, call) ||
               encoder_.video_quality.set_from_rpc(access, request, call) ||
               encoder_.framerate.set_from_rpc(access, request, call) ||
               encoder_.encoding_interval.set_from_rpc(access, request, call) ||
               encoder_.kbitrate.set_from_rpc(access, request, call) ||
               encoder_.gov_length.set_from_rpc(access, request, call) ||
               encoder_.video_encoding_profile.set_from_rpc(access, request, call);
    }

    Encoder_property_set encoder_;
    bool encoder_update_pending_ = false;
    std::unique_ptr<msg::Rpc_manager> rpc_;
};

} // namespace keldo::cmp::plg::onvif::client::client

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::onvif::client::client::Onvif_client)
KELDO_COMPONENT_PLUGIN_DISCOVERER_FACTORY(keldo::cmp::plg::onvif::client::client::Onvif_client_discoverer_factory)
