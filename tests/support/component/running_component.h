// A component made by an extension's factory with its properties set,
// initialized and started as the engine does it, every output recorded.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/property_value.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"

#include "support/component/component_outputs.h"
#include "support/component/connection_table.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{

// The container of a "base_type_safe" message, read under its lock (the
// message keeps it alive).
inline const keldo::pb::container::v1::BaseType& container_of(const cmp::Component::Input_message& message)
{
    return *std::static_pointer_cast<const cmp::msg::Base_type_safe_message>(message)
                ->get_base_type_safe()
                ->read();
}

// A pipeline's stored values for a component: the base properties with the
// instance id "under_test", then the entries (an id given twice gets both).
inline cmp::Property_id_to_value_map
stored_component_values(const std::vector<std::pair<std::string, std::string>>& entries)
{
    cmp::Property_id_to_value_map values;
    values["instance_id"].values = {"under_test"};
    values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    values["user_data"].values = {""};
    for (const auto& [id, text] : entries)
        values[id].values.push_back(text);
    return values;
}

class Running_component
{
  public:
    // The instance id is "under_test"; stored values go to the factory.
    Running_component(keldo::xtn::cap::cmp::Extension_component_factory& factory, const std::string& type,
                      const std::vector<std::pair<std::string, cmp::Property_value>>& values,
                      const cmp::Property_id_to_value_map* stored = nullptr)
        : component(factory.create_component(type, stored))
    {
        if (!component)
            throw std::runtime_error("no component of " + type);
        component->properties().get_property("instance_id")->set_value(std::string("under_test"));
        for (const auto& [id, value] : values)
            component->properties().get_property(id)->set_value(value);
        outputs = std::make_unique<Component_outputs>(*component);
        table.add(component);
        initialized = component->initialize_component(table.context());
        started = initialized && component->start_component();
    }
    ~Running_component() { component->stop_component(); }

    bool receive(const std::shared_ptr<const cmp::Message>& message, const std::string& pipe = "input")
    {
        return component->receive(pipe, message, cmp::Delivery_record{"upstream"});
    }

    std::shared_ptr<cmp::Component> component;
    std::unique_ptr<Component_outputs> outputs;
    Connection_table table;
    bool initialized = false;
    bool started = false;
};

} // namespace keldo::test
