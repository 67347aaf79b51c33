// Components of the build's plugins (keldo_plugins/ next to the service), as
// the service loads them, one per call, and the messages that tests hand them.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/property_value.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/service/service_process.h"

#include <filesystem>
#include <memory>
#include <string>

namespace keldo::test
{

// keldo_plugins/keldo_cmp_plg_<name>.so of the build, found through the
// program folder that KELDO_TEST_BIN names.
inline std::filesystem::path built_plugin_path(const std::string& name)
{
    return built_program("keldo_plugins") / ("keldo_cmp_plg_" + name + ".so");
}

// The same, from the folder compiled into the test (KELDO_TEST_PLUGIN_DIR)
// where the test has one.
inline std::filesystem::path plugin_path(const std::string& name)
{
#ifdef KELDO_TEST_PLUGIN_DIR
    return std::filesystem::path(KELDO_TEST_PLUGIN_DIR) / ("keldo_cmp_plg_" + name + ".so");
#else
    return built_plugin_path(name);
#endif
}

inline void set_value(cmp::Component& component, const std::string& key, cmp::Property_value value)
{
    component.properties().get_property(key)->set_value(std::move(value));
}

// A component of the plugin library under the instance id.
inline std::shared_ptr<cmp::Component>
create_plugin_component(const std::filesystem::path& plugin, const std::string& instance_id,
                        const cmp::Property_id_to_value_map* values = nullptr)
{
    auto component =
        cmp::man::pimpl::Create_plugin_component(cmp::man::load_plugin_shared_library(plugin))(values);
    set_value(*component, "instance_id", instance_id);
    return component;
}

// A component of the build's plugin of that name under the instance id.
inline std::shared_ptr<cmp::Component> create_plugin(const std::string& name, const std::string& instance_id,
                                                     const cmp::Property_id_to_value_map* values = nullptr)
{
    return create_plugin_component(plugin_path(name), instance_id, values);
}

inline std::shared_ptr<const cmp::Message>
base_type_message(std::shared_ptr<pb::container::v1::BaseType> message)
{
    return std::make_shared<cmp::msg::Base_type_safe_message>(
        std::make_shared<cmp::msg::Base_type_safe>(std::move(message)));
}

// A message that names itself "base_type_safe" but holds no container: the
// host hands it on, and a component's checked down-cast refuses it.
class Mistyped_base_type_message : public cmp::Message
{
  public:
    const std::string& get_type() const override { return cmp::message_type::base_type_safe(); }
};

inline std::shared_ptr<const cmp::Message> base_type_message(const pb::container::v1::BaseType& message)
{
    return base_type_message(std::make_shared<pb::container::v1::BaseType>(message));
}

} // namespace keldo::test
