#include "core_extension.h"

#include "message_delay.h"
#include "message_timeout.h"
#include "metadata_preserver.h"
#include "sensor_components.h"

#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::core
{

namespace
{
template <typename Component>
std::shared_ptr<cmp::Component> make_if(const std::string& type_id,
                                        const cmp::Property_id_to_value_map* values)
{
    if (type_id != Component::static_component_info().type_name())
        return nullptr;
    return std::make_shared<Component>(values);
}
} // namespace

std::vector<cmp::Component_info> Core_components_component_factory::component_infos()
{
    return {Message_timeout_component::static_component_info(),
            Metadata_preserver_component::static_component_info(),
            Core_message_delay_component::static_component_info(),
            Core_dataflow_sensor_high_low_component::static_component_info(),
            Core_sensor_rename_component::static_component_info(),
            Core_state_sensor_changed_component::static_component_info()};
}

std::shared_ptr<cmp::Component>
Core_components_component_factory::create_component(const std::string& type_id,
                                                    const cmp::Property_id_to_value_map* values)
{
    for (const auto make :
         {make_if<Message_timeout_component>, make_if<Metadata_preserver_component>,
          make_if<Core_message_delay_component>, make_if<Core_dataflow_sensor_high_low_component>,
          make_if<Core_sensor_rename_component>, make_if<Core_state_sensor_changed_component>})
        if (auto component = make(type_id, values))
            return component;
    return nullptr;
}

Core_components_extension::Core_components_extension()
{
    add_capability(cap::names::component_factory());
    factory_ = std::make_shared<Core_components_component_factory>();
}

Core_components_extension::~Core_components_extension()
{
    factory_.reset();
}

void Core_components_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Core_components_extension::name() const
{
    return "keldo::xtn::core::Core_components_extension";
}

void Core_components_extension::set_settings(const boost::property_tree::ptree& settings)
{
    factory_->set_settings(settings);
}

std::shared_ptr<cap::cmp::Extension_component_factory> Core_components_extension::component_factory()
{
    return factory_;
}

} // namespace keldo::xtn::core

KELDO_EXTENSION(keldo::xtn::core::Core_components_extension)
