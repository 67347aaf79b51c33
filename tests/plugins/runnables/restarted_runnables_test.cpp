// The plugins' runnables as the engine runs them across STOP and START: the
// engine's runner stops a runnable again until its job has ended, so stops
// reach a runnable after its start has returned (or before a start that
// never began); the same runnables, started again without initialize, work.
#include "keldo/ext/aravis/aravis_context.h"
#include "keldo/ext/flir/spinnaker/api/spinnaker_api.h"
#include "keldo/ext/sdl2/sdl_context.h"

#include "support/component/component_outputs.h"
#include "support/component/connection_table.h"
#include "support/component/plugin_runnables.h"
#include "support/component/running_component.h"
#include "support/peers/flycapture_bus.h"
#include "support/peers/ladybug_bus.h"
#include "support/peers/virtual_controller.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;

// One plugin over its stand-in: its stored values, the pipe its work comes
// out of, and what makes it work (called while the test waits).
struct Row
{
    const char* plugin;
    std::vector<std::pair<std::string, std::string>> stored;
    std::string pipe;
    std::function<void(cmp::Component&)> prod;
};

// More messages on the pipe within 10 s.
::testing::AssertionResult works(cmp::Component& component, Component_outputs& outputs, const Row& row)
{
    const auto before = outputs.on(row.pipe).size();
    const bool more = wait_until(
        [&]
        {
            if (row.prod)
                row.prod(component);
            return outputs.on(row.pipe).size() >= before + 2;
        },
        10s);
    if (more)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << outputs.on(row.pipe).size() - before << " messages on \"" << row.pipe << "\" in 10 s";
}

TEST(Restarted_runnables, stops_after_their_runs_leave_the_next_start_working)
{
    Flycapture_bus flycapture(R"({"serial": 5, "rate": 100, "width": 8, "height": 6})");
    Ladybug_bus ladybug("camera serial=7 kind=3 columns=32 rows=24 rate=20\n");
    ext::aravis::Aravis_context::enable_fake_interface();
    ext::flir::spinnaker::api::set_test_hook({});
    const auto sdl = std::make_shared<ext::sdl2::SDL_context>(ext::sdl2::joystick_subsystems);
    Fake_haptics haptics;
    Virtual_controller pad;

    // The pad's horizontal axis swings; each clock gives the new orientation.
    std::int16_t swing = 20000;
    const auto move_and_clock = [&](cmp::Component& component)
    {
        swing = static_cast<std::int16_t>(-swing);
        pad.set_axis(2, swing);
        std::this_thread::sleep_for(20ms);
        component.receive("clk", base_type_message(std::make_shared<pb::container::v1::BaseType>()),
                          cmp::Delivery_record{});
    };
    std::vector<std::pair<std::string, std::string>> stick{
        {"guid", pad.guid()}, {"deadzone", "0.1"}, {"mode", "Independent_axis"}};
    for (std::size_t i = 0; i < sdl_button_names().size(); ++i)
        stick.emplace_back("button" + std::to_string(i), sdl_button_names()[i]);
    for (std::size_t i = 0; i < default_axis_roles().size(); ++i)
        stick.emplace_back("axis" + std::to_string(i), default_axis_roles()[i]);

    const Row rows[] = {
        {"joysticks_quickstick", stick, "ptz", move_and_clock},
        {"flir_flycapture", {}, "output", nullptr},
        {"pgr_grabber", {}, "output", nullptr},
        {"flir_spinnaker",
         {{"serial_number", "1"},
          {"stream_index", "1"},
          {"userset_mode_policy", "default"},
          {"trigger_mode_policy", "userset"},
          {"trigger_source_policy", "userset"}},
         "output",
         nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.plugin);
        const auto stored = stored_component_values(row.stored);
        auto component =
            create_plugin_with_runnables(row.plugin, "under_test", row.stored.empty() ? nullptr : &stored);
        Component_outputs outputs(*component);
        Connection_table table;
        table.add(component);
        ASSERT_TRUE(component->initialize_component(table.context()));
        ASSERT_GT(component->runnable_count(), 0u);
        ASSERT_TRUE(component->start_component());
        EXPECT_TRUE(works(*component, outputs, row)) << "first start";
        for (int round = 1; round <= 2; ++round)
        {
            SCOPED_TRACE(round);
            ASSERT_TRUE(component->stop_component());
            component->stop_runnables_again();
            component->stop_runnables_again();
            ASSERT_TRUE(component->start_component());
            EXPECT_TRUE(works(*component, outputs, row)) << "started again after a stop";
        }
        component->stop_component();
    }
}

} // namespace
} // namespace keldo::test
