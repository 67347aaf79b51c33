// "Docker Block": runs one Docker image as a container beside the pipeline.
// Setting the pipeline (re)creates the container with the configured mounts,
// environment, port mappings and raw Engine settings; starting and stopping
// the pipeline start and stop it. No pipes, no messages.
#pragma once

#include "docker_requests.h"

#include "keldo/cmp/component.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/url_property_group.h"
#include "keldo/cmp/property_value.h"
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::xtn::docker
{

// Tags that name the component's property groups in log lines.
struct Docker_image_id_property
{
};
struct Docker_settings_mounts_property
{
};
struct Docker_settings_envs_property
{
};
struct Docker_settings_ports_property
{
};
struct Docker_settings_json_property
{
};

// A list property of key-value entries (name, key, value) with its column
// texts, and the entries last read.
class Key_value_list_record
{
  public:
    using Entries = std::vector<cmp::Key_value>;

    Key_value_list_record(std::string id, Message_text display_name, Message_text description,
                          cmp::Property_attributes columns);

    const std::string& id() const { return id_; }
    const std::optional<Entries>& value() const { return value_; }
    void set_value(std::optional<Entries> value) { value_ = std::move(value); }

    // Null without a value.
    std::unique_ptr<cmp::Property> create_property() const;
    // The stored entries when the map has the id, else none. A text that is
    // no key-value entry throws Bad_property_value_storage_string.
    void read_stored_value(const cmp::Property_id_to_value_map& values);
    // The component's entries, or none without the property.
    void read_value(const cmp::Property_access& properties);

  private:
    std::string id_;
    Message_text display_name_;
    Message_text description_;
    cmp::Property_attributes columns_;
    std::optional<Entries> value_;
    cmp::Property_attributes value_attributes_;
};

// The component's property records, also used by the discoverer to describe
// an image as a ready-made configuration.
struct Docker_properties
{
    Docker_properties();

    // With the interface choice off, host empty, port 5000.
    static cmp::prop::Url_property_group make_url_group();

    cmp::prop::Text_property_definition_record image;
    Key_value_list_record mounts;
    Key_value_list_record envs;
    Key_value_list_record ports;
    cmp::prop::Text_property_definition_record settings;
};

// The property groups added to the owner in the component's order, each
// guarded (a failure is logged and the next group goes on).
void add_docker_properties(cmp::Property_owner& owner, const Docker_properties& records,
                           const cmp::prop::Url_property_group& url);


// The container name of an instance id: a leading run of characters other
// than letters and digits (after an optional "/", which stays) goes, and
// after the first character only letters, digits, '_', '.' and '-' stay.
std::string sanitize_container_name(const std::string& instance_id);

class Docker_component final : public cmp::Component
{
  public:
    static const cmp::Component_info& static_component_info();
    static const std::string& type_name();

    explicit Docker_component(const cmp::Property_id_to_value_map* values);

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

    const std::string& container_id() const { return container_id_; }

    // Public so that a start or stop without initialisation can be tried; the
    // host reaches them through the life-cycle operations of the base.
    bool initialize(const cmp::Component_context& context) override;
    // Without a connection (no initialisation made one): false with the Error line.
    bool start() override;
    bool stop() override;

  private:
    std::shared_ptr<Http_connection> connection_;
    std::string container_id_;
    Docker_properties records_;
    cmp::prop::Url_property_group url_;
};

class Docker_component_factory final : public cap::cmp::Extension_component_factory
{
  public:
    std::vector<cmp::Component_info> component_infos() override;
    // A Docker Block for its type name; null for any other.
    std::shared_ptr<cmp::Component> create_component(const std::string& type_id,
                                                     const cmp::Property_id_to_value_map* values) override;
};

} // namespace keldo::xtn::docker
