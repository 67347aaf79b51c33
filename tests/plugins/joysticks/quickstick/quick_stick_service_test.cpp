// The joystick discovery and a QuickStick in the real keldo_system_service,
// with a virtual controller that a test-only extension attaches inside it:
// DISCOVER_DEVICES reports it with its properties, a pipeline built from
// the entry starts on the device; without a device nothing is reported.
#include "support/component/pipeline_text.h"
#include "support/component/plugin_components.h"
#include "support/peers/virtual_controller.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

namespace keldo::test
{
namespace
{

const std::string quick_stick_type = "keldo::cmp::plg::joysticks::quickstick::Quick_stick";

class Quick_stick_service : public Controlled_service_test
{
  protected:
    Quick_stick_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    std::unique_ptr<Service_process> start_service(bool with_controller)
    {
        std::vector<std::string> arguments = {"--v2-cmp-search-path",
                                              built_program("keldo_plugins").string()};
        if (with_controller)
            arguments.insert(arguments.end(), {"--extensions-path", KELDO_TEST_VIRTUAL_CONTROLLER_EXTENSION});
        return start(arguments);
    }

    std::string discovered_devices() const
    {
        // A sweep ends at the latest after its 30 s wait for a discoverer.
        const auto lines = client({"request:54:1", "wait_event:61:60", "events:52:1"});
        EXPECT_TRUE(contains(lines[1], "true")) << lines[1];
        return lines[2];
    }

    static std::string guid_in(const std::string& output)
    {
        std::smatch found;
        if (std::regex_search(output, found, std::regex("Virtual controller attached: ([0-9a-f]+)")))
            return found[1];
        return {};
    }
};

TEST_F(Quick_stick_service, discovery_reports_the_controller_and_a_pipeline_from_the_entry_runs)
{
    auto service = start_service(true);
    ASSERT_TRUE(wait_until([&] { return !guid_in(service->output()).empty(); })) << service->output();
    const std::string guid = guid_in(service->output());
    const std::string devices = discovered_devices();
    EXPECT_TRUE(contains(devices, "\"GrabberName\": \"QS::Keldo Service Pad\"")) << devices;
    EXPECT_TRUE(contains(devices, "\"GrabberType\": \"" + quick_stick_type + "\"")) << devices;
    EXPECT_TRUE(contains(devices, "\"DeviceId\": \"" + guid + "\"")) << devices;
    EXPECT_TRUE(contains(devices, "nr buttons      : 15\\n\\ngame controller : 1")) << devices;
    EXPECT_TRUE(contains(devices, "\"Id\": \"button14\"")) << devices;
    EXPECT_FALSE(contains(devices, "\"Id\": \"button15\"")) << devices;
    for (const auto& role : default_axis_roles())
        EXPECT_TRUE(contains(devices, "\"DefaultValue\": \"" + role + "\"")) << role;

    // A QuickStick built from the entry, as a client sends it back.
    std::string properties =
        property("guid", guid) + property("deadzone", "0.1") + property("mode", "Independent_axis") +
        property("branch", "0") + property("use_similar_device", "0") +
        property("component_start_failure_handling", "Abort_starting_pipeline") + property("user_data", "");
    const auto& buttons = sdl_button_names();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        properties += property("button" + std::to_string(i), buttons[i]);
    const auto& roles = default_axis_roles();
    for (std::size_t i = 0; i < roles.size(); ++i)
        properties += property("axis" + std::to_string(i), roles[i]);
    properties += " DeviceId: \"" + guid +
                  "\" DiscovererId: \"keldo::cmp::plg::joysticks::quickstick::Quick_stick_discoverer\"";
    const auto pipeline = folder_.path() / "stick.kdp";
    write_pipeline_file(
        pipeline,
        v2_pipeline(component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "20")) +
                    component(2, "QS::Keldo Service Pad", quick_stick_type, properties) +
                    connection(1, "output", 2, "clk")));
    const auto set = client({"set_pipeline:2:" + pipeline.string()});
    ASSERT_TRUE(contains(set[0], R"("errors": [])")) << set[0] << service->output();
    ASSERT_TRUE(wait_until([&] { return contains(client({"request:57:3"})[0], "RUNNINGSTATE_INITIALIZED"); },
                           std::chrono::seconds(20)))
        << service->output();
    ASSERT_TRUE(contains(client({"request:50:4"})[0], R"("errors": [])"));
    EXPECT_TRUE(wait_until([&] { return contains(client({"request:57:5"})[0], "RUNNINGSTATE_RUNNING"); },
                           std::chrono::seconds(20)))
        << service->output();
    EXPECT_FALSE(contains(service->output(), "not found")) << service->output();
    EXPECT_TRUE(contains(client({"request:53:6"})[0], R"("errors": [])"));
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Quick_stick_service, without_a_device_discovery_reports_no_quick_stick)
{
    auto service = start_service(false);
    const std::string devices = discovered_devices();
    EXPECT_FALSE(contains(devices, quick_stick_type)) << devices;
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test
