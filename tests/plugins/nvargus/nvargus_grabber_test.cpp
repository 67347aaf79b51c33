// The NVargus Camera Grabber as the service loads it: its description, its
// defaults and refusals, and starts and stops while the stand-in camera
// delivers.
#include "keldo/exception.h"

#include "support/component/board_stand_in/load_board_stand_in.h"
#include "support/component/component_outputs.h"
#include "support/component/connection_table.h"
#include "support/component/plugin_components.h"
#include "support/component/running_component.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;

// The result of get_property is dereferenced without a check, so the key has to be one that the
// component registers.
cmp::Property_value value_of(cmp::Component& component, const std::string& key)
{
    return component.properties().get_property(key)->get_value();
}

TEST(Nvargus_grabber, describes_one_output_and_its_defaults)
{
    auto grabber = create_plugin("nvargus_grabber", "argus");
    const auto& info = grabber->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::rtsp::streamer::Nvargus_grabber");
    EXPECT_TRUE(info.input_pipes().empty());
    ASSERT_EQ(info.output_pipes().size(), 1u);
    EXPECT_EQ(info.output_pipes().begin()->first, "output");
    // The expected numbers name their types, signed or unsigned, so that each Property_value is
    // built from exactly that type and not from whatever a bare literal would select.
    EXPECT_EQ(value_of(*grabber, "white_balance_mode"), cmp::Property_value(std::int32_t{1}));
    // 28 is the codec number for which the pipeline delivers h264; the other accepted entry,
    // 1211250229, gives hevc.
    EXPECT_EQ(value_of(*grabber, "media_codec"), cmp::Property_value(std::int32_t{28}));
    EXPECT_EQ(value_of(*grabber, "stream_index"), cmp::Property_value(std::string("1")));
    EXPECT_EQ(value_of(*grabber, "branch"), cmp::Property_value(std::uint32_t{0}));
    EXPECT_EQ(value_of(*grabber, "bitrate"), cmp::Property_value(std::uint32_t{5000}));
    EXPECT_EQ(value_of(*grabber, "gain_range"), cmp::Property_value(std::string()));
    EXPECT_EQ(value_of(*grabber, "exposure_time_range"), cmp::Property_value(std::string()));
    EXPECT_EQ(grabber->properties().get_property("white_balance_mode")->valid_values()->entries().size(), 10u);
    EXPECT_EQ(grabber->properties().get_property("media_codec")->valid_values()->entries().size(), 2u);
}

TEST(Nvargus_grabber, keeps_values_inside_ranges_and_refuses_values_off_the_lists)
{
    auto grabber = create_plugin("nvargus_grabber", "argus");
    struct Case
    {
        const char* key;
        cmp::Property_value value;
        cmp::Property_value kept;
    };
    // Numeric ranges clamp instead of refusing: 256 is stored as 255, 2.5 as 2.0 and -2.5 as -2.0,
    // and set_value does not throw.
    const Case ranged[] = {
        {"camera_sensor", std::int32_t{256}, std::int32_t{255}},
        {"saturation", 2.5, 2.0},
        {"exposure_compensation", -2.5, -2.0},
    };
    for (const auto& c : ranged)
    {
        set_value(*grabber, c.key, c.value);
        EXPECT_EQ(value_of(*grabber, c.key), c.kept) << c.key;
    }
    // Properties with a list of valid values behave differently from ranged ones: a value off the
    // list throws instead of being moved to a neighbour.
    EXPECT_THROW(set_value(*grabber, "white_balance_mode", std::int32_t{10}), cmp::Bad_property_value);
    EXPECT_THROW(set_value(*grabber, "media_codec", std::int32_t{27}), cmp::Bad_property_value);
    // There is no expectation around this call because an exception would fail the test by itself.
    set_value(*grabber, "media_codec", std::int32_t{1211250229});
    const auto values = stored_component_values({});
    EXPECT_THROW(create_plugin("nvargus_grabber", "argus", &values),
                 cmp::Component_construction_from_properties_not_supported);
}

TEST(Nvargus_grabber, starts_and_stops_while_samples_flow)
{
    load_board_stand_in();
    auto grabber = create_plugin("nvargus_grabber", "argus");
    Component_outputs outputs(*grabber);
    Connection_table table;
    table.add(grabber);
    // One initialization serves all five rounds; start and stop must be repeatable without
    // another.
    ASSERT_TRUE(grabber->initialize_component(table.context()));
    for (int round = 0; round < 5; ++round)
    {
        // Taken before the start, so samples of earlier rounds cannot satisfy the wait and each
        // round has to deliver something new.
        const auto before = outputs.on("output").size();
        ASSERT_TRUE(grabber->start_component());
        ASSERT_TRUE(wait_until([&] { return outputs.on("output").size() > before; }, 60s)) << round;
        ASSERT_TRUE(grabber->stop_component());
    }
    const auto stopped = outputs.on("output").size();
    // Here the wait is meant to time out. At the 30 frames per second that the pipeline's messages
    // declare, 300 ms would cover about nine frames, so a stream that kept running after the stop
    // would be noticed.
    EXPECT_FALSE(wait_until([&] { return outputs.on("output").size() > stopped; }, 300ms));
    const auto& message = container_of(outputs.on("output").back());
    EXPECT_EQ(message.sourceid(), "argus");
    // The second field is the codec number, here the default 28, and the last two are the width
    // and height of the picture.
    EXPECT_EQ(message.data(0).dataid(), "3-28-0-1920-1080");
}

} // namespace
} // namespace keldo::test
