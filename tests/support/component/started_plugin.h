// A component of the build's plugin with its properties set, initialized and
// started as the engine does it, every output recorded, stopped when it goes.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/component_context.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/property_value.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{

using Property_settings = std::vector<std::pair<std::string, cmp::Property_value>>;

struct Started_plugin
{
    Started_plugin(const std::string& plugin, const std::string& instance_id,
                   const Property_settings& values = {})
        : component(create_plugin(plugin, instance_id))
    {
        for (const auto& [id, value] : values)
            set_value(*component, id, value);
        outputs = std::make_unique<Component_outputs>(*component);
        initialized = component->initialize_component(cmp::Component_context());
        started = initialized && component->start_component();
    }
    ~Started_plugin() { component->stop_component(); }
    Started_plugin(const Started_plugin&) = delete;
    Started_plugin& operator=(const Started_plugin&) = delete;

    bool receive(const std::shared_ptr<const cmp::Message>& message, const std::string& pipe = "input")
    {
        return component->receive(pipe, message, cmp::Delivery_record{"upstream"});
    }

    // The container of the last message on the output pipe (the recorded
    // message keeps it alive).
    const pb::container::v1::BaseType& last(const std::string& pipe = "output") const
    {
        return *std::static_pointer_cast<const cmp::msg::Base_type_safe_message>(outputs->on(pipe).back())
                    ->get_base_type_safe()
                    ->read();
    }

    // A copy of the container forwarded for the message, or none when it was
    // dropped; the receive call's answer says the same.
    std::shared_ptr<pb::container::v1::BaseType> pass(const std::shared_ptr<pb::container::v1::BaseType>& message)
    {
        const auto before = outputs->on("output").size();
        const bool forwarded = receive(base_type_message(message));
        const bool sent = outputs->on("output").size() == before + 1;
        EXPECT_EQ(forwarded, sent);
        if (!sent)
            return nullptr;
        return std::make_shared<pb::container::v1::BaseType>(last());
    }

    std::shared_ptr<cmp::Component> component;
    std::unique_ptr<Component_outputs> outputs;
    bool initialized = false;
    bool started = false;
};

} // namespace keldo::test
