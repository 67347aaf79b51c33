// The FlyCapture Grabber as the service loads it, over the simulated bus: the
// properties it offers for the cameras found at construction, its refusals,
// and what it sends of the images of the capture thread.
#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/component/component_outputs.h"
#include "support/component/connection_table.h"
#include "support/component/plugin_components.h"
#include "support/component/running_component.h"
#include "support/peers/flycapture_bus.h"
#include "support/read_inputs.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace keldo::test
{
namespace
{

// Each name stands for three property ids, built in the test without cameras: gamma gives
// use_gamma_correction, use_auto_gamma and gamma_level.
const char* group_names[] = {"brightness", "exposure", "sharpness", "hue", "saturation",
                             "gamma",      "shutter",  "gain",      "framerate"};
// These ids exist only if a camera was found when the component was constructed. A property added
// under that condition belongs in this list, so that both the test with cameras and the one
// without cover it.
const char* camera_keys[] = {"serial_number",          "use_rolling_shutter",      "configuration_channel",
                             "use_trigger_mode",       "use_auto_exposure_mode",   "use_as_ladybug_multi_image",
                             "white_balance_blue_level", "white_balance_red_level", "use_auto_white_balance",
                             "use_white_balance_correction"};

std::set<std::string> ids_of(cmp::Component& component)
{
    const auto ids = component.properties().get_property_ids();
    return {ids.begin(), ids.end()};
}

// A grabber of the build's plugin with the values set, initialized and
// started as the engine does it.
class Grabber
{
  public:
    // The component looks for cameras while it is constructed, so a Flycapture_bus must already
    // exist in the test. The values are set before initialize, and a value that the property
    // refuses throws out of this constructor.
    explicit Grabber(const std::vector<std::pair<std::string, cmp::Property_value>>& values = {})
        : component(create_plugin("flir_flycapture", "fly"))
    {
        for (const auto& [id, value] : values)
            set_value(*component, id, value);
        outputs = std::make_unique<Component_outputs>(*component);
        table.add(component);
    }
    // Stopping comes before the members go, so that the capture thread does not send into outputs
    // that are being destroyed. It also runs after a test has stopped the component itself, or
    // never started it, so stop has to bear both.
    ~Grabber() { component->stop_component(); }

    bool initialize() { return component->initialize_component(table.context()); }
    bool start() { return component->start_component(); }
    // Counts everything since construction, over all starts and stops; tests that restart compare
    // with an earlier count.
    std::size_t sent() const { return outputs->on("output").size(); }

    // Declared first and so released last, after the outputs and the table that were set up with
    // it.
    std::shared_ptr<cmp::Component> component;
    std::unique_ptr<Component_outputs> outputs;
    Connection_table table;
};

TEST(Flycapture_grabber, offers_the_cameras_found_at_construction)
{
    // The serial numbers are out of numerical order on purpose: a sorted list would give 17 first
    // and fail both the order and the default below.
    Flycapture_bus bus(R"({"serial": 900}, {"serial": 17})");
    auto grabber = create_plugin("flir_flycapture", "fly");
    const auto serial = grabber->properties().get_property("serial_number");
    std::vector<std::uint32_t> offered;
    for (const auto& entry : serial->valid_values()->entries())
        offered.push_back(std::get<std::uint32_t>(entry.value));
    EXPECT_EQ(offered, (std::vector<std::uint32_t>{900, 17}));
    // Without a choice by the user the first camera on the bus is selected.
    EXPECT_EQ(serial->get_value(), cmp::Property_value(std::uint32_t{900}));
    const auto ids = ids_of(*grabber);
    for (const char* key : camera_keys)
        EXPECT_TRUE(ids.count(key)) << key;
    EXPECT_EQ(grabber->properties().get_property("configuration_channel")->valid_values()->entries().size(), 8u);
    // Only serial numbers found at construction are accepted; 5 is not on this bus, so setting it
    // throws instead of waiting for initialize to fail.
    EXPECT_THROW(set_value(*grabber, "serial_number", std::uint32_t{5}), cmp::Bad_property_value);
}

TEST(Flycapture_grabber, without_cameras_has_only_the_stream_groups_and_branch)
{
    Flycapture_bus bus;
    auto grabber = create_plugin("flir_flycapture", "fly");
    const auto ids = ids_of(*grabber);
    for (const char* key : camera_keys)
        EXPECT_FALSE(ids.count(key)) << key;
    std::size_t group_properties = 0;
    for (const char* name : group_names)
        for (const auto& key : {std::string("use_") + name + "_correction", std::string("use_auto_") + name,
                                std::string(name) + "_level"})
            group_properties += ids.count(key);
    // Nine groups with three properties each. A sum hides which id is missing, so a failure here
    // means comparing the ids by hand.
    EXPECT_EQ(group_properties, 27u);
    EXPECT_TRUE(ids.count("stream_index"));
    EXPECT_TRUE(ids.count("branch"));
    EXPECT_EQ(grabber->properties().get_property("gamma_level")->get_value(), cmp::Property_value(0.0));
    EXPECT_EQ(grabber->properties().get_property("stream_index")->get_value(),
              cmp::Property_value(std::string("1")));
    // Constructing without a camera is allowed; the failure comes at initialize, which has nothing
    // to connect to.
    Grabber running;
    EXPECT_FALSE(running.initialize());
}

TEST(Flycapture_grabber, refuses_construction_from_stored_values)
{
    Flycapture_bus bus;
    const auto values = stored_component_values({});
    // Passing stored values at all is refused, even when they were made from an empty list.
    EXPECT_THROW(create_plugin("flir_flycapture", "fly", &values),
                 cmp::Component_construction_from_properties_not_supported);
}

TEST(Flycapture_grabber, sends_images_while_running_and_survives_bad_ones)
{
    // Frame 1 is null, frame 3 reports a width the data id cannot hold.
    Flycapture_bus bus(R"({"serial": 5, "rate": 100, "width": 8, "height": 6,
        "frames": [{"index": 1, "null": true}, {"index": 3, "width": 2147483648}]})");
    // The width of frame 3, 2147483648, is one more than a signed 32-bit number holds, so building
    // its message fails and the frame is dropped.
    Grabber grabber({{"stream_index", std::string("4")}});
    ASSERT_TRUE(grabber.initialize());
    // Captured before start, since the bad frames 1 and 3 come within the first images and their
    // messages would otherwise be missed.
    Captured_log log;
    ASSERT_TRUE(grabber.start());
    // The fourth message is frame 5, so by then both bad frames have passed and their log lines
    // can be checked without another wait.
    ASSERT_TRUE(wait_until([&] { return grabber.sent() >= 4; }));
    EXPECT_TRUE(log.contains("Flycapture Grabber 'fly': Error grabbing image from the source."));
    EXPECT_TRUE(log.mentions("Could not send the Flycapture image"));
    const auto messages = grabber.outputs->on("output");
    const auto& first = container_of(messages[0]);
    EXPECT_EQ(first.sourceid(), "fly");
    EXPECT_EQ(first.data(0).streamindices(0), "4");
    // The bus file names no pixel format; 322 is the id that the table test has for 0x400000 with
    // tile 1.
    EXPECT_EQ(first.data(0).dataid(), "3-14-322-8-6");
    // Frames 0, 2, 4 and 5 came; their counters say so.
    std::vector<std::uint64_t> counters;
    // Exactly four are read, as more images may have arrived since the wait ended.
    for (std::size_t i = 0; i < 4; ++i)
        counters.push_back(container_of(messages[i])
                               .data(0)
                               .coordinates(1)
                               .GetExtension(pb::container::v1::coordinates::Time::coordinate)
                               .stamp());
    EXPECT_EQ(counters, (std::vector<std::uint64_t>{0, 2, 4, 5}));
    EXPECT_TRUE(grabber.component->stop_component());
    // Counted after stop has returned, so an image that was still being sent during the stop is
    // included and does not look like a late one.
    const auto stopped = grabber.sent();
    // Stopped, the camera delivers nothing more.
    EXPECT_FALSE(wait_until([&] { return grabber.sent() > stopped; }, std::chrono::milliseconds(200)));
}

TEST(Flycapture_grabber, ladybug_mode_refuses_yuv_images)
{
    // 536870912 is 0x20000000, one of the formats the split refuses. The height of 12 divides by
    // six, so the format alone decides.
    Flycapture_bus bus(R"({"serial": 5, "rate": 100, "pixel_format": 536870912, "width": 8, "height": 12})");
    Captured_stdout out;
    keldo::test::Captured_log out_log;
    {
        Grabber grabber({{"use_as_ladybug_multi_image", true}});
        ASSERT_TRUE(grabber.initialize());
        ASSERT_TRUE(grabber.start());
        const auto begun = std::chrono::steady_clock::now();
        // Nothing is expected, so this waits the full 300 ms, about 30 images at a rate of 100.
        // The bound of 5 s below shows that refusing them does not block the caller.
        EXPECT_FALSE(wait_until([&] { return grabber.sent() > 0; }, std::chrono::milliseconds(300)));
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
        grabber.component->stop_component();
    }
    // The text is searched for and not compared whole, because each refused image can add its line
    // and other messages may stand between. The grabber is gone by now, so nothing more is
    // written.
    EXPECT_NE(out_log.take("").find("Image Arrays are only supported for raw formats.\n"), std::string::npos);
}

TEST(Flycapture_grabber, starts_and_stops_repeatedly_while_images_flow)
{
    Flycapture_bus bus(R"({"serial": 5, "rate": 1000, "width": 4, "height": 4})");
    Grabber grabber;
    ASSERT_TRUE(grabber.initialize());
    for (int round = 0; round < 20; ++round)
    {
        // Taken anew in each round: with the count of the first round the later waits would be met
        // by old images and prove nothing.
        const auto before = grabber.sent();
        ASSERT_TRUE(grabber.start());
        ASSERT_TRUE(wait_until([&] { return grabber.sent() > before; }));
        ASSERT_TRUE(grabber.component->stop_component());
    }
    // A second initialize replaces the source and disconnects the first.
    ASSERT_TRUE(grabber.initialize());
    // The test ends with images still flowing, which leaves the stop to the destructor of the
    // grabber. The bus is declared before it and so outlives it.
    ASSERT_TRUE(grabber.start());
    const auto before = grabber.sent();
    EXPECT_TRUE(wait_until([&] { return grabber.sent() > before; }));
}

// The bus file that a test names is read only as a regular file within its
// bound: a FIFO (also through a link), a folder, a socket, a device or a
// file over the bound is an empty bus, at once.
TEST(Flycapture_bus_file, what_is_no_regular_file_within_the_bound_is_an_empty_bus)
{
    for_each_read_input("bus.json", util::default_file_size_bound,
                        [](const Read_input& input, const std::filesystem::path& path)
                        {
                            // Inputs that may be read are left out, since only the refused ones
                            // have a known result here.
                            if (!input.refused)
                                return;
                            Environment_variable variable(ext::flir::flycapture::api::simulated_bus_variable(),
                                                          path.string());
                            // Starts at 7 so that a call which leaves the count untouched fails
                            // the check instead of passing as 0.
                            unsigned int count = 7;
                            ext::flir::flycapture::api::Bus_manager().get_num_of_cameras(count);
                            EXPECT_EQ(count, 0u);
                        });
}

// A number its field cannot hold makes the whole file an empty bus, as a
// value of the wrong type does: no cast of 1e106 to 32 bits, no 2^32 read
// back as 0.
TEST(Flycapture_bus_file, a_number_its_field_cannot_hold_is_an_empty_bus)
{
    struct Case
    {
        const char* camera;
        unsigned int count;
    };
    // The first row is the control: the same camera with a value that fits is found. 4294967296 is
    // one more than 32 unsigned bits hold, 1e300 is far beyond the float range of about 3.4e38,
    // and 64.5 is no whole number. The last two rows show that numbers inside a frame entry count
    // as well, although the camera itself is fine.
    const Case cases[] = {
        {R"({"serial": 1234, "properties": [{"type": 1, "value_a": 4095}]})", 1},
        {R"({"serial": 1234, "properties": [{"type": 1, "value_a": 5.7e106}]})", 0},
        {R"({"serial": 1234, "properties": [{"type": 1, "value_a": 4294967296}]})", 0},
        {R"({"serial": 1234, "properties": [{"type": 1, "value_a": -1}]})", 0},
        {R"({"serial": 1234, "properties": [{"type": 1, "abs_value": 1e300}]})", 0},
        {R"({"serial": 1234, "width": 64.5})", 0},
        {R"({"serial": 1234, "frames": [{"index": -1}]})", 0},
        {R"({"serial": 1234, "frames": [{"index": 3, "width": 1e40}]})", 0},
    };
    for (const auto& c : cases)
    {
        Flycapture_bus bus(c.camera);
        unsigned int count = 7;
        ext::flir::flycapture::api::Bus_manager().get_num_of_cameras(count);
        EXPECT_EQ(count, c.count) << c.camera;
    }
}

} // namespace
} // namespace keldo::test
