// Drives one builtin component directly: properties set through its
// container, initialize and start as a pipeline does, messages delivered on
// its inputs, and small builders of the containers the components read.
#pragma once

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/component.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/property_accessors.h"
#include "support/component/component_outputs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{

namespace pbc = keldo::pb::container::v1;

template <typename T> class Builtin_harness
{
  public:
    explicit Builtin_harness(std::string instance_id = "under_test")
        : component(std::make_shared<T>()), outputs(*component)
    {
        cmp::set_instance_id(component->properties(), std::move(instance_id));
    }

    template <typename V> Builtin_harness& set(const std::string& key, V value)
    {
        component->properties().get_property(key)->set_value(cmp::Property_value(std::move(value)));
        return *this;
    }

    bool initialize() { return component->initialize_component(context); }
    bool start() { return component->start_component(); }
    bool stop() { return component->stop_component(); }
    // Initializes and starts; fails the test when either fails.
    Builtin_harness& run()
    {
        EXPECT_TRUE(initialize());
        EXPECT_TRUE(start());
        return *this;
    }

    bool deliver(const std::string& pipe, const cmp::Component::Input_message& message,
                 const std::string& sender = "sender")
    {
        return component->receive(pipe, message, cmp::Delivery_record{sender});
    }

    std::shared_ptr<T> component;
    Component_outputs outputs;
    cmp::Component_context context;
};

inline std::shared_ptr<cmp::msg::Base_type_safe_message> wrap(pbc::BaseType base_type)
{
    return std::make_shared<cmp::msg::Base_type_safe_message>(
        std::make_shared<cmp::msg::Base_type_safe>(std::make_shared<pbc::BaseType>(std::move(base_type))));
}

// A container whose first sensor holds the values of one list and the data type.
inline std::shared_ptr<cmp::msg::Base_type_safe_message> double_sensor_message(std::vector<double> values)
{
    pbc::BaseType base_type;
    base_type.set_sourceid("");
    auto* sensor = base_type.add_sensors();
    sensor->set_data(pbc::sensors::Sensor::DOUBLE);
    for (const double v : values)
        sensor->add_doublevalue(v);
    return wrap(std::move(base_type));
}

// A container with one data entry of the stream indices.
inline std::shared_ptr<cmp::msg::Base_type_safe_message> stream_message(std::vector<std::string> indices)
{
    pbc::BaseType base_type;
    base_type.set_sourceid("");
    auto* data = base_type.add_data();
    for (auto& index : indices)
        data->add_streamindices(std::move(index));
    return wrap(std::move(base_type));
}

// A copy of the container of a "base_type_safe" message.
inline pbc::BaseType container_of(const cmp::Component::Input_message& message)
{
    const auto safe = cmp::message_cast<cmp::msg::Base_type_safe_message>(message);
    return *safe->get_base_type_safe()->read();
}

} // namespace keldo::test
