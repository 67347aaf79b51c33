// The Obscape component: polls one station of the camera-station service on
// every "clock" message and sends the newest entry it has not seen as the
// station's image on "video" (the JPEG as received) and the entry's values
// on "sensor".
#pragma once

#include "obscape_service.h"
#include "obscape_station_data.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/component.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"

#include <boost/property_tree/ptree.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::xtn::obscape
{

// Tags that name the station and camera properties in log lines.
struct Obscape_component_id
{
};
struct Obscape_component_camera
{
};

// The station id and camera records: "station_id" and "camera_id".
cmp::prop::Text_property_definition_record station_id_property_definition(std::string value);
cmp::prop::Text_property_definition_record camera_id_property_definition(std::string value);

class Obscape_component final : public cmp::Component
{
  public:
    static const cmp::Component_info& static_component_info();
    static const std::string& type_name();

    explicit Obscape_component(const cmp::Property_id_to_value_map* values);
    ~Obscape_component() override;

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase&) override {}

  protected:
    bool initialize(const cmp::Component_context& context) override;
    // The poll; the message itself is not looked at.
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    void send_video(const std::string& jpeg);
    void send_sensors(const nlohmann::json& entry, nlohmann::json& document);

    std::uint32_t last_time_ = 0;
    cmp::prop::Text_property_definition_record stream_index_;
    cmp::prop::Credentials_property_definition_record credentials_;
    cmp::prop::Text_property_definition_record station_;
    cmp::prop::Text_property_definition_record camera_;
    cmp::prop::Unsigned_property_definition_record branch_;
};

class Obscape_component_factory final : public cap::cmp::Extension_component_factory
{
  public:
    std::vector<cmp::Component_info> component_infos() override;
    // An Obscape component for its type name; null for any other.
    std::shared_ptr<cmp::Component> create_component(const std::string& type_id,
                                                     const cmp::Property_id_to_value_map* values) override;

    void set_settings(boost::property_tree::ptree settings) { settings_ = std::move(settings); }

  private:
    // Kept as handed over; the service settings are read by the extension.
    boost::property_tree::ptree settings_;
};

} // namespace keldo::xtn::obscape
