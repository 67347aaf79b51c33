#include "obscape_component.h"

#include "keldo/auth/default_credentials.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/message_type_set.h"
#include "keldo/cmp/msg/base_type_holder.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cctype>
#include <limits>

namespace keldo::xtn::obscape
{

namespace pbc = keldo::pb::container::v1;
using cmp::builtin::Base_type_builder;

namespace
{

cmp::prop::Credentials_property_definition_record::Value default_credentials_pair()
{
    const auto& defaults = auth::default_credentials("device");
    return {defaults.user, defaults.password};
}

std::shared_ptr<cmp::msg::Base_type_safe_message> make_message(Base_type_builder& builder)
{
    return std::make_shared<cmp::msg::Base_type_safe_message>(
        cmp::msg::make_base_type_holder(builder.take_container()));
}

} // namespace

cmp::prop::Text_property_definition_record station_id_property_definition(std::string value)
{
    return cmp::prop::Text_property_definition_record("station_id", "Id", "The station id", std::nullopt,
                                                      std::move(value));
}

cmp::prop::Text_property_definition_record camera_id_property_definition(std::string value)
{
    return cmp::prop::Text_property_definition_record("camera_id", "Camera", "The camera type.", std::nullopt,
                                                      std::move(value));
}

const std::string& Obscape_component::type_name()
{
    static const std::string name = "keldo::xtn::obscape::Obscape_component";
    return name;
}

const cmp::Component_info& Obscape_component::static_component_info()
{
    static const cmp::Component_info info = []
    {
        const auto pipe = [](const char* name, const char* description)
        {
            return cmp::Component_pipe(cmp::Message_type_set({cmp::message_type::base_type_safe()}), name,
                                       description);
        };
        return cmp::Component_info(
            type_name(), {{"clock", pipe("Clock", "Input for a clock signal on which the camera is polled")}},
            {{"video", pipe("Video", "Outputs video data")},
             {"sensor", pipe("Sensor", "Outputs sensor data.")}},
            cmp::message_processing_policy::Exclusive, "Obscape", "The Obscape component...",
            {cmp::Component_keyword::discovery_only(), cmp::Component_keyword::video(),
             cmp::Component_keyword::network()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<path d="M3 20h18M6 20V9l6-5 6 5v11" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<rect x="9" y="10" width="6" height="4" rx="1" fill="none" stroke="#2e8b57" stroke-width="1.5"/>)"
            R"(<circle cx="12" cy="12" r="1" fill="#2e8b57"/><path d="M12 4V1" stroke="#d2691e"/></svg>)");
    }();
    return info;
}

Obscape_component::Obscape_component(const cmp::Property_id_to_value_map* values)
    : Component(values), stream_index_(cmp::prop::stream_index_property_definition(std::string("1"))),
      credentials_(default_credentials_pair()), station_(station_id_property_definition(std::string())),
      camera_(camera_id_property_definition(std::string())), branch_(cmp::prop::branch_property_definition(0))
{
    using cmp::builtin::add_property_group;
    using cmp::builtin::add_property_group_by;
    using cmp::builtin::read_property_group_by;
    using cmp::builtin::read_stored_property_group;
    if (values)
    {
        read_stored_property_group<cmp::prop::Stream_index>(stream_index_, *values);
        read_property_group_by<cmp::prop::Username_password>([&]
                                                             { credentials_.read_stored_value(*values); });
        read_stored_property_group<Obscape_component_id>(station_, *values);
        read_stored_property_group<Obscape_component_camera>(camera_, *values);
        read_stored_property_group<cmp::prop::Branch>(branch_, *values);
    }
    add_property_group<cmp::prop::Stream_index>(*this, stream_index_);
    add_property_group_by<cmp::prop::Username_password>([&] { credentials_.add_definitions(*this); });
    add_property_group<Obscape_component_id>(*this, station_);
    add_property_group<Obscape_component_camera>(*this, camera_);
    add_property_group<cmp::prop::Branch>(*this, branch_);
}

Obscape_component::~Obscape_component() = default;

bool Obscape_component::initialize(const cmp::Component_context&)
{
    const auto& access = properties();
    stream_index_.read_text_value(access);
    station_.read_text_value(access);
    camera_.read_text_value(access);
    credentials_.read_value(access);
    branch_.read_unsigned_value(access);
    last_time_ = 0;
    return true;
}

bool Obscape_component::process_message_exclusive(const std::string&, const Input_message&,
                                                  const cmp::Delivery_record&)
{
    const std::string station = station_.value().value();
    const auto credentials = credentials_.value();
    if (!credentials)
    {
        KELDO_LOG(Warning, "Obscape: No credentials to poll the station with");
        return false;
    }
    const auto& [username, key] = *credentials;

    auto data = make_obscape_response();
    {
        const auto connection = make_service_connection();
        try
        {
            get_station_data(data, *connection, username, key, station);
        }
        catch (const std::exception&)
        {
            KELDO_LOG(Warning, "Obscape: Failed to get station data");
            return false;
        }
    }
    auto document = parse_json_body(data.body());
    if (!document)
    {
        KELDO_LOG(Error, "Obscape: Failed to parse json data");
        return false;
    }
    // Last time moves on here, before the image is asked for: an entry whose
    // image cannot be had is not asked for again.
    auto* candidate = newest_entry(*document, last_time_);
    if (!candidate)
        return true;

    auto image = make_obscape_response();
    {
        const auto connection = make_service_connection();
        try
        {
            get_image(image, *connection, username, key, station, (*candidate)["time"].get<std::string>());
        }
        catch (const std::exception&)
        {
            KELDO_LOG(Warning, "Obscape: Failed to get image");
            return false;
        }
    }
    send_video(image.body());
    send_sensors(*candidate, *document);
    return true;
}

void Obscape_component::send_video(const std::string& jpeg)
{
    try
    {
        ext::jpeg::Image_info info;
        ext::jpeg::read_jpeg_header(info, jpeg);
        const std::int32_t pixel_format = info.pixel_format();
        Base_type_builder builder(stream_index_.value().value());
        const std::uint64_t now = builder.time_stamp();
        builder.set_source_id(instance_id());
        const auto item = builder.add_data_bytes(jpeg);
        item.add_time_coordinate(now, pbc::coordinates::Time::Grabber, pbc::coordinates::Time::UtcEpoch,
                                 false);
        const auto width = static_cast<std::uint32_t>(info.width);
        const auto height = static_cast<std::uint32_t>(info.height);
        item.data_id(pbc::data::MediaCodecProperties::CODEC_ID_MJPEG, pixel_format, width, height);
        item.mutable_metadata()
            .video()
            .codec_id(pbc::data::MediaCodecProperties::CODEC_ID_MJPEG)
            .width(width)
            .height(height)
            .pixel_format(pixel_format);
        send(make_message(builder), "video");
    }
    catch (const std::exception&)
    {
        KELDO_LOG(Error, "Obscape: Failed to parse jpeg header");
    }
}

void Obscape_component::send_sensors(const nlohmann::json& entry, nlohmann::json& document)
{
    Base_type_builder builder(stream_index_.value().value());
    builder.set_source_id(instance_id());
    add_entry_sensors(builder, entry, document);
    send(make_message(builder), "sensor");
}

std::vector<cmp::Component_info> Obscape_component_factory::component_infos()
{
    return {Obscape_component::static_component_info()};
}

std::shared_ptr<cmp::Component>
Obscape_component_factory::create_component(const std::string& type_id,
                                            const cmp::Property_id_to_value_map* values)
{
    if (type_id != Obscape_component::type_name())
        return nullptr;
    return std::make_shared<Obscape_component>(values);
}

} // namespace keldo::xtn::obscape
