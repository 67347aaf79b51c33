#include "keldo/cmp/component_context.h"
#include "keldo/exception.h"

#include "support/captured_log.h"
#include "support/component/plugin_components.h"

#include <gtest/gtest.h>

#include <any>
#include <string>

namespace
{

const std::string gateway_plugin = "network_nice";

// Initialization needs a hardware id text that is not empty.
TEST(Nice_gateway, initializes_only_with_a_hardware_id_and_starts_only_with_ports_in_range)
{
    struct Case
    {
        std::string name;
        std::any hardware_id;
        bool initializes;
    };
    const std::vector<Case> cases = {
        {"absent", std::any(), false},
        {"empty", std::any(std::string()), false},
        {"not a text", std::any(42), false},
        {"a text", std::any(std::string("machine")), true},
    };
    for (const auto& c : cases)
    {
        const auto gateway = keldo::test::create_plugin(gateway_plugin, "g");
        keldo::cmp::Component_context context;
        if (c.hardware_id.has_value())
            context.add("hardware_id", c.hardware_id);
        EXPECT_EQ(gateway->initialize_component(context), c.initializes) << c.name;
    }

    struct Port_case
    {
        std::string key;
        std::int32_t value;
        bool starts;
    };
    keldo::test::Captured_log log;
    for (const auto& c : std::vector<Port_case>{{"signaling_request_port", 70000, false},
                                                {"signaling_request_port", -1, false},
                                                {"stun_port", 65536, false},
                                                {"signaling_subscribe_port", -5, false},
                                                {"signaling_request_port", 65535, true},
                                                {"stun_port", 0, true}})
    {
        const auto gateway = keldo::test::create_plugin(gateway_plugin, "g");
        keldo::test::set_value(*gateway, "signaling_server", std::string("127.0.0.1"));
        keldo::test::set_value(*gateway, c.key, c.value);
        keldo::cmp::Component_context context;
        context.add("hardware_id", std::string("machine"));
        ASSERT_TRUE(gateway->initialize_component(context));
        EXPECT_EQ(gateway->start_component(), c.starts) << c.key << " " << c.value;
        EXPECT_TRUE(gateway->stop_component());
    }
    bool cast_logged = false;
    for (const auto& message : log.messages())
        cast_logged = cast_logged ||
                      message.find("Exception during start: keldo: Cast to failed.") != std::string::npos;
    EXPECT_TRUE(cast_logged);
}

TEST(Nice_gateway, describes_itself_and_keeps_the_relay_password_secret)
{
    const auto gateway = keldo::test::create_plugin(gateway_plugin, "g");
    const auto& info = gateway->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::network::nice::Nice_gateway");
    EXPECT_EQ(info.display_name().str(), "Nice Gateway");
    EXPECT_EQ(gateway->properties().get_property("signaling_subscribe_port")->get_value(),
              keldo::cmp::Property_value(std::int32_t{8181}));
    EXPECT_EQ(gateway->properties().get_property("stun_port")->get_value(),
              keldo::cmp::Property_value(std::int32_t{3478}));
    EXPECT_TRUE(gateway->properties().get_property("relay_password")->is_secret());
    EXPECT_FALSE(gateway->properties().get_property("relay_username")->is_secret());
    keldo::cmp::Property_id_to_value_map values;
    values["instance_id"].values = {"stored"};
    values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    values["user_data"].values = {""};
    EXPECT_THROW(keldo::test::create_plugin(gateway_plugin, "g", &values),
                 keldo::cmp::Component_construction_from_properties_not_supported);
}

} // namespace
