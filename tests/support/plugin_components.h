// Components of the build's plugins (keldo_plugins/, KELDO_TEST_PLUGIN_DIR),
// one per call, and the messages that tests hand them.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/property_value.h"

#include <filesystem>
#include <memory>
#include <string>

namespace keldo::test
{

inline std::filesystem::path plugin_path(const std::string& name)
{
    return std::filesystem::path(KELDO_TEST_PLUGIN_DIR) / ("keldo_cmp_plg_" + name + ".so");
}

inline void set_value(cmp::Component& component, const std::string& key, cmp::Property_value value)
{
    component.properties().get_property(key)->set_value(std::move(value));
}

// A component of the plugin under the instance id.
inline std::shared_ptr<cmp::Component> create_plugin(const std::string& name, const std::string& instance_id,
                                                     const cmp::Property_id_to_value_map* values = nullptr)
{
    auto component = cmp::man::pimpl::Create_plugin_component(
        cmp::man::load_plugin_shared_library(plugin_path(name)))(values);
    set_value(*component, "instance_id", instance_id);
    return component;
}

inline std::shared_ptr<const cmp::Message>
base_type_message(std::shared_ptr<pb::container::v1::BaseType> message)
{
    return std::make_shared<cmp::msg::Base_type_safe_message>(
        std::make_shared<cmp::msg::Base_type_safe>(std::move(message)));
}

} // namespace keldo::test
