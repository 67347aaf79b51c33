// The Ladybug Grabber: the camera list it offers, its refusals, and what a
// missing camera gives, as the service loads it.
#include "keldo/exception.h"

#include "pgr_fixture.h"
#include "support/captured_log.h"
#include "support/component/plugin_components.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

// Keeps the order of the offered entries, which the test compares as well. std::get throws if an
// entry is not a std::uint32_t.
std::vector<std::uint32_t> offered_serials(cmp::Component& grabber)
{
    std::vector<std::uint32_t> serials;
    for (const auto& entry : grabber.properties().get_property("serial_number")->valid_values()->entries())
        serials.push_back(std::get<std::uint32_t>(entry.value));
    return serials;
}

TEST(Ladybug_grabber, offers_the_cameras_of_kind_up_to_4_then_0)
{
    struct Case
    {
        const char* bus;
        std::vector<std::uint32_t> serials;
    };
    // Kinds 3 and 0 are offered and kind 5 is left out without an error, so the second bus gives
    // 11, 13 and then 0. With no camera the list still holds the 0.
    for (const auto& c : {Case{"", {0}}, Case{"camera serial=11 kind=3\ncamera serial=12 kind=5\n"
                                              "camera serial=13 kind=0\n",
                                              {11, 13, 0}}})
    {
        SCOPED_TRACE(c.bus);
        // The bus must be there before the component is made, because creating the grabber already
        // reads the cameras.
        Ladybug_bus bus(c.bus);
        auto grabber = create_plugin("pgr_grabber", "lb");
        EXPECT_EQ(offered_serials(*grabber), c.serials);
        // The default is the first entry: 11 when cameras are offered, 0 when there are none.
        EXPECT_EQ(grabber->properties().get_property("serial_number")->get_value(),
                  cmp::Property_value(c.serials.front()));
    }
    Ladybug_bus bus("camera serial=11 kind=6\n");
    // An unknown kind is not skipped like kind 5: creating the component itself throws.
    EXPECT_THROW(create_plugin("pgr_grabber", "lb"), std::out_of_range);
}

TEST(Ladybug_grabber, without_a_camera_initialize_fails_with_its_debug_line)
{
    Ladybug_bus bus;
    auto grabber = create_plugin("pgr_grabber", "lb");
    Captured_log log;
    // A missing camera is an ordinary failure, told by the return value and the log and not by an
    // exception.
    EXPECT_FALSE(grabber->initialize_component(cmp::Component_context()));
    EXPECT_TRUE(log.contains("Initializing Ladybug camera with index 0."));
    EXPECT_TRUE(log.contains("Ladybug_image_source::Initializing Ladybug camera failed."));
}

TEST(Ladybug_grabber, refuses_stored_values_and_a_jpeg_level_above_100)
{
    Ladybug_bus bus;
    auto grabber = create_plugin("pgr_grabber", "lb");
    // A number above the range is changed to its upper end and stored, with no exception.
    set_value(*grabber, "jpeg_compression_level", std::uint32_t{101}); // brought into the range
    EXPECT_EQ(grabber->properties().get_property("jpeg_compression_level")->get_value(),
              cmp::Property_value(std::uint32_t{100}));
    set_value(*grabber, "jpeg_compression_level", std::uint32_t{0});
    // The channel behaves otherwise than the level: a value it does not offer throws and is not
    // moved to the nearest one.
    EXPECT_THROW(set_value(*grabber, "configuration_channel", std::uint32_t{3}), cmp::Bad_property_value);
    // Handing over stored values makes the construction throw, so the grabber has to be made with
    // its defaults and set afterwards.
    EXPECT_THROW(create_plugin("pgr_grabber", "lb2", &stored_values()),
                 cmp::Component_construction_from_properties_not_supported);
}

} // namespace
} // namespace keldo::test
