// The plugin's discoverer, loaded as the service loads it, with virtual game
// controllers: the entry of a controller, no entry without one, an entry
// that a QuickStick is created from, and a discovery while a QuickStick runs.
#include "keldo/cmp/man/component_registry.h"
#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/ext/sdl2/sdl_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/peers/virtual_controller.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <thread>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;
namespace pbd = keldo::pb::controlmessages::v1::discovery;

class Quick_stick_discoverer_test : public ::testing::Test
{
  protected:
    Quick_stick_discoverer_test()
    {
        cmp::man::load_plugin_library(plugin_path("joysticks_quickstick"), registry_);
        EXPECT_EQ(registry_.discoverer_factories().size(), 1u);
        discoverers_ = registry_.discoverer_factories().front()->create_discoverers();
    }

    std::vector<pbd::DiscoveredDeviceMessage> discover()
    {
        std::vector<pbd::DiscoveredDeviceMessage> found;
        EXPECT_EQ(discoverers_.size(), 1u);
        discoverers_.front()->discover(
            [&](const res::Discoverer::Device_message& message)
            {
                const auto read = message->read();
                EXPECT_EQ(read->events_size(), 1);
                for (const auto& device : read->events(0).discovereddeviceevent().devices())
                    found.push_back(device);
            });
        return found;
    }

    std::shared_ptr<ext::sdl2::SDL_context> context_ =
        std::make_shared<ext::sdl2::SDL_context>(ext::sdl2::joystick_subsystems);
    cmp::man::Component_registry registry_;
    std::vector<std::shared_ptr<res::Discoverer>> discoverers_;
};

TEST_F(Quick_stick_discoverer_test, reports_nothing_without_a_device)
{
    EXPECT_EQ(discoverers_.front()->name(), "keldo::cmp::plg::joysticks::quickstick::Quick_stick_discoverer");
    EXPECT_TRUE(discover().empty());
}

TEST_F(Quick_stick_discoverer_test, a_game_controller_gives_an_entry_with_its_buttons_and_default_roles)
{
    Virtual_controller pad("Keldo Discovered Pad");
    const auto found = discover();
    ASSERT_EQ(found.size(), 1u);
    const auto& device = found[0];
    EXPECT_EQ(device.grabbertype(), "keldo::cmp::plg::joysticks::quickstick::Quick_stick");
    EXPECT_EQ(device.grabbername(), "QS::Keldo Discovered Pad");
    EXPECT_EQ(device.deviceid(), pad.guid());
    EXPECT_EQ(device.discovererid(), "keldo::cmp::plg::joysticks::quickstick::Quick_stick_discoverer");
    EXPECT_EQ(
        device.displayinfo(),
        "Keldo Discovered Pad info\n" + pad.guid() +
            "\nnr axis         : 6\nnr pads         : 0\nnr balls        : 0\nnr buttons      : 15\n\n"
            "game controller : 1\nrumble/vibration: 0\n\n"
            "All buttons that are assigned stop or STOP will be transformed into a PTZ stop command, and "
            "will therefor no longer be send as a stop button. \nConfirmed support \n"
            "Sony       dualshock 3 [Linux]\nLogitech   F310          [Linux]\n\n");

    std::vector<std::pair<std::string, std::string>> definitions;
    for (const auto& definition : device.propertydefinitions())
        definitions.emplace_back(definition.id(), definition.defaultvalue());
    std::vector<std::pair<std::string, std::string>> expected = {
        {"component_start_failure_handling", "Abort_starting_pipeline"},
        {"user_data", ""},
        {"branch", "0"},
        {"use_similar_device", "0"},
        {"guid", pad.guid()},
        {"mode", "Independent_axis"}};
    ASSERT_GE(definitions.size(), 7u);
    EXPECT_EQ(definitions[6].first, "deadzone");
    EXPECT_DOUBLE_EQ(std::stod(definitions[6].second), 0.1);
    definitions.erase(definitions.begin() + 6);
    const auto& buttons = sdl_button_names();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        expected.emplace_back("button" + std::to_string(i), buttons[i]);
    const auto& roles = default_axis_roles();
    for (std::size_t i = 0; i < roles.size(); ++i)
        expected.emplace_back("axis" + std::to_string(i), roles[i]);
    EXPECT_EQ(definitions, expected);
    EXPECT_EQ(device.propertydefinitions(11).name(), "back") << "a button's display name is its identifier";
    EXPECT_EQ(device.propertydefinitions(24).name(), "rightx");
}

TEST_F(Quick_stick_discoverer_test, a_discovery_while_a_quick_stick_runs_leaves_it_working)
{
    Virtual_controller pad;
    cmp::Property_id_to_value_map values;
    const auto found = discover();
    ASSERT_EQ(found.size(), 1u);
    // The entry's values, as the service creates a component from them.
    values["instance_id"] = {{found[0].grabbername()}, {}};
    for (const auto& definition : found[0].propertydefinitions())
        values[definition.id()] = {{definition.defaultvalue()}, {}};
    auto stick = create_plugin("joysticks_quickstick", found[0].grabbername(), &values);
    Component_outputs outputs(*stick);
    ASSERT_TRUE(stick->initialize_component({}));
    ASSERT_TRUE(stick->start_component());
    std::this_thread::sleep_for(100ms);

    EXPECT_EQ(discover().size(), 1u);
    pad.set_axis(2, -30000);
    EXPECT_TRUE(wait_until(
        [&]
        {
            stick->receive("clk", base_type_message(std::make_shared<pb::container::v1::BaseType>()),
                           cmp::Delivery_record{});
            return !outputs.on("ptz").empty();
        }));
    stick->stop_component();
}

} // namespace
} // namespace keldo::test
