// The image source against the simulated bus, through the writes the bus
// logged: user configuration sets, trigger and shutter register, automatic
// exposure, the camera property groups and white balance.
#include "flycapture_image_source.h"

#include "support/captured_log.h"
#include "support/peers/flycapture_bus.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>

namespace keldo::test
{
namespace
{

namespace fc = cmp::plg::flir::flycapture;
namespace api = ext::flir::flycapture::api;

// A camera with automatic exposure (1), gamma absent unless asked, shutter
// (12) without absolute control and white balance (3) without it.
std::string camera(const std::string& extra = {}, bool with_gamma = false)
{
    // The ranges are what the tests below lean on. Type 0 is written by the brightness group, 1 by
    // exposure, 6 by gamma, 12 by shutter and 3 by white balance. The current values lie strictly
    // inside their ranges, so keeping the camera's value can be told from clamping to a limit.
    std::string properties = R"({"type": 1, "abs": true, "abs_min": -7.5, "abs_max": 2.5, "abs_value": 0.5},
        {"type": 0, "abs": true, "abs_min": 0, "abs_max": 10, "abs_value": 3},
        {"type": 12, "abs": false, "min": 10, "max": 100, "value_a": 40},
        {"type": 3, "abs": false, "min": 100, "max": 900, "value_a": 500, "value_b": 600},
        {"type": 16, "abs": true, "abs_min": 1, "abs_max": 60, "abs_value": 15})";
    if (with_gamma)
        properties += R"(, {"type": 6, "abs": true, "abs_min": 0.5, "abs_max": 4, "abs_value": 1})";
    // The extra text goes in behind the properties array and has to bring its own leading comma,
    // as in , "fail": [...]. It is not checked here; a mistake in it spoils the whole bus file and
    // the camera is not found.
    return R"({"serial": 4242, "memory_channels": 4, "rate": 100, "properties": [)" + properties + "]" + extra +
           "}";
}

// The serial number need not be on the bus; the test of unknown cameras relies on that.
fc::Flycapture_grabber_settings settings_for(std::uint32_t serial = 4242)
{
    fc::Flycapture_grabber_settings settings({serial});
    return settings;
}

// Returns a reference into the settings, so changes made through it take effect there. A
// misspelled name throws and fails the test, where a silent default would let it pass without
// setting anything.
cmp::prop::Camera_property_group& group(fc::Flycapture_grabber_settings& settings, const std::string& name)
{
    for (auto& g : settings.groups)
        if (g.name == name)
            return g;
    throw std::out_of_range(name);
}

TEST(Flycapture_image_source, user_configuration_sets_restore_and_skip_the_defaults)
{
    struct Case
    {
        const char* set;
        std::size_t restores;
        bool writes_defaults;
    };
    // A set of 3 restores memory channel 3 and leaves the defaults unwritten, which would
    // overwrite what was restored. 0 also skips the defaults but restores nothing. Only the empty
    // text lets the defaults through.
    for (const auto& c : {Case{"3", 1, false}, Case{"0", 0, false}, Case{"", 0, true}})
    {
        SCOPED_TRACE(c.set);
        Flycapture_bus bus(camera());
        auto settings = settings_for();
        settings.specific.user_configuration_set_text = c.set;
        // With the trigger off the shutter register is not written at all, so it must be on for
        // the register count below to tell the cases apart.
        settings.specific.use_trigger_mode = true;
        fc::Flycapture_image_source source(settings);
        ASSERT_TRUE(source.initialize());
        const auto restores = flycapture_writes("restore_from_memory_channel");
        ASSERT_EQ(restores.size(), c.restores);
        if (c.restores)
        {
            EXPECT_EQ(restores[0], "4242 restore_from_memory_channel channel=3");
        }
        EXPECT_EQ(flycapture_writes("set_trigger_mode").size(), c.writes_defaults ? 1u : 0u);
        EXPECT_EQ(flycapture_writes("write_register").size(), c.writes_defaults ? 1u : 0u);
        // The space after the number matters: without it type=1 would also match the lines of
        // type=12 and type=16.
        EXPECT_EQ(flycapture_writes("set_property type=1 ").size(), c.writes_defaults ? 1u : 0u);
        // The embedded time stamp is switched on in every case.
        EXPECT_EQ(flycapture_writes("set_embedded_image_info timestamp=1").size(), 1u);
    }
}

TEST(Flycapture_image_source, trigger_mode_writes_the_shutter_register)
{
    struct Case
    {
        bool trigger;
        bool rolling;
        const char* trigger_line;
        const char* register_line;
    };
    // The last digit of the register value follows the shutter flag, 1 for rolling and 2
    // otherwise. The third row shows that the flag has no effect without the trigger: no register
    // is written, but the trigger mode is still written, as off.
    const Case cases[] = {
        {true, true, "set_trigger_mode on_off=1 polarity=0 source=0 mode=0 parameter=1",
         "write_register address=0x5520 value=0xb0000001"},
        {true, false, "set_trigger_mode on_off=1 polarity=0 source=0 mode=0 parameter=1",
         "write_register address=0x5520 value=0xb0000002"},
        {false, true, "set_trigger_mode on_off=0 polarity=0 source=0 mode=0 parameter=0", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.trigger_line);
        Flycapture_bus bus(camera());
        auto settings = settings_for();
        settings.specific.use_trigger_mode = c.trigger;
        settings.specific.use_rolling_shutter = c.rolling;
        fc::Flycapture_image_source source(settings);
        ASSERT_TRUE(source.initialize());
        // Comparing the whole vector also proves that the mode is written once and no more.
        EXPECT_EQ(flycapture_writes("set_trigger_mode"), std::vector<std::string>{std::string("4242 ") + c.trigger_line});
        const auto registers = flycapture_writes("write_register");
        if (c.register_line)
            EXPECT_EQ(registers, std::vector<std::string>{std::string("4242 ") + c.register_line});
        else
            EXPECT_TRUE(registers.empty());
    }
}

TEST(Flycapture_image_source, a_failed_trigger_write_is_logged_and_initialize_goes_on)
{
    Flycapture_bus bus(camera(R"(, "fail": ["set_trigger_mode"])"));
    // The default settings are enough to reach the failure, because the trigger mode is written
    // even when it is not used.
    fc::Flycapture_image_source source(settings_for());
    Captured_log log;
    EXPECT_TRUE(source.initialize());
    EXPECT_TRUE(log.contains("Could not set Flycapture property trigger mode"));
    // The exposure write is the evidence that initialize went on after the failure and did not
    // merely return true.
    EXPECT_EQ(flycapture_writes("set_property type=1 ").size(), 1u);
}

// The two calls write the same property with opposite results. Initialize turns automatic exposure
// on as a default; start then writes the property groups, and the exposure group, whose flag is
// not set, turns it off again.
TEST(Flycapture_image_source, default_exposure_is_automatic_at_initialize_and_off_at_start)
{
    Flycapture_bus bus(camera());
    fc::Flycapture_image_source source(settings_for());
    // Set before start, since images can arrive as soon as the capture runs. This test looks only
    // at the writes, so the images are dropped.
    source.image_handler = [](api::Image*, std::optional<float>) {};
    ASSERT_TRUE(source.initialize());
    // This write does not carry the camera's state: present and abs_value are 0, although the
    // camera has the property with 0.5. The writes at start do carry it.
    EXPECT_EQ(flycapture_writes("set_property type=1 "),
              std::vector<std::string>{"4242 set_property type=1 present=0 abs_control=1 one_push=0 on_off=1 "
                                       "auto=1 value_a=0 value_b=0 abs_value=0"});
    // Drops the writes of initialize, so that the single exposure line counted below comes from
    // start.
    ext::flir::flycapture::api::clear_write_log();
    ASSERT_TRUE(source.start());
    const auto exposure = flycapture_writes("set_property type=1 ");
    ASSERT_EQ(exposure.size(), 1u);
    EXPECT_NE(exposure[0].find("on_off=0 auto=0"), std::string::npos) << exposure[0];
    // This is the value of property type 16, not the rate of 100 at which the simulated camera
    // delivers.
    EXPECT_EQ(source.frame_rate(), std::optional<float>(15.0F));
    EXPECT_TRUE(source.stop());
}

TEST(Flycapture_image_source, camera_property_groups_keep_out_of_range_values)
{
    Flycapture_bus bus(camera());
    auto settings = settings_for();
    auto& brightness = group(settings, "brightness");
    brightness.use_flag = true;
    brightness.level = 25; // beyond 10: the camera's 3 stays
    auto& shutter = group(settings, "shutter");
    shutter.use_flag = true;
    shutter.level = 55.9; // truncated, inside [10, 100]
    // The level of -1 lies inside [-7.5, 2.5], so it is written together with the automatic flag:
    // being automatic does not suppress the level.
    auto& exposure = group(settings, "exposure");
    exposure.use_flag = true;
    exposure.auto_flag = true;
    exposure.level = -1.0;
    fc::Flycapture_image_source source(settings);
    source.image_handler = [](api::Image*, std::optional<float>) {};
    ASSERT_TRUE(source.initialize());
    ext::flir::flycapture::api::clear_write_log();
    ASSERT_TRUE(source.start());
    // A level of 25 is not clamped to 10. The property is still switched on, only with the value
    // the camera had.
    EXPECT_EQ(flycapture_writes("set_property type=0 "),
              std::vector<std::string>{"4242 set_property type=0 present=1 abs_control=1 one_push=0 on_off=1 "
                                       "auto=0 value_a=0 value_b=0 abs_value=3"});
    // Without absolute control the level goes into value_a as a whole number, 55.9 becoming 55,
    // and abs_value stays 0. With absolute control, as for type 0 and 1, it is the other way
    // round.
    EXPECT_EQ(flycapture_writes("set_property type=12 "),
              std::vector<std::string>{"4242 set_property type=12 present=1 abs_control=0 one_push=0 on_off=1 "
                                       "auto=0 value_a=55 value_b=0 abs_value=0"});
    EXPECT_EQ(flycapture_writes("set_property type=1 "),
              std::vector<std::string>{"4242 set_property type=1 present=1 abs_control=1 one_push=0 on_off=1 "
                                       "auto=1 value_a=0 value_b=0 abs_value=-1"});
    source.stop();
}

// The camera's 40 shows that the level was dropped; clamping would have given 10 or 100. As an
// unsigned 32-bit number -5 is 4294967291, so the upper limit is the one that catches it.
TEST(Flycapture_image_source, a_negative_level_without_absolute_control_keeps_the_camera_value)
{
    Flycapture_bus bus(camera());
    auto settings = settings_for();
    auto& shutter = group(settings, "shutter");
    shutter.use_flag = true;
    shutter.level = -5; // a huge unsigned number: outside [10, 100]
    fc::Flycapture_image_source source(settings);
    source.image_handler = [](api::Image*, std::optional<float>) {};
    ASSERT_TRUE(source.initialize());
    ASSERT_TRUE(source.start());
    const auto writes = flycapture_writes("set_property type=12 ");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NE(writes[0].find("value_a=40 "), std::string::npos) << writes[0];
    source.stop();
}

TEST(Flycapture_image_source, missing_properties_warn_only_when_asked_for)
{
    for (const bool asked : {false, true})
    {
        Flycapture_bus bus(camera());
        auto settings = settings_for();
        // This camera has no gamma. The flag decides only about the warning: in both rounds start
        // succeeds and no gamma line is written.
        group(settings, "gamma").use_flag = asked;
        fc::Flycapture_image_source source(settings);
        source.image_handler = [](api::Image*, std::optional<float>) {};
        ASSERT_TRUE(source.initialize());
        Captured_log log;
        ASSERT_TRUE(source.start());
        EXPECT_EQ(log.contains("Could not set requested Flycapture camera property gamma. Property not present "
                               "for this camera."),
                  asked);
        EXPECT_TRUE(flycapture_writes("set_property type=6 ").empty());
        source.stop();
    }
}

// An unset flag does not mean that the property is left alone: if the camera has it, start
// switches it off. The value written with it is the camera's own, 1.
TEST(Flycapture_image_source, a_present_property_with_its_set_flag_false_is_written_off)
{
    Flycapture_bus bus(camera({}, true));
    fc::Flycapture_image_source source(settings_for());
    source.image_handler = [](api::Image*, std::optional<float>) {};
    ASSERT_TRUE(source.initialize());
    ASSERT_TRUE(source.start());
    EXPECT_EQ(flycapture_writes("set_property type=6 "),
              std::vector<std::string>{"4242 set_property type=6 present=1 abs_control=1 one_push=0 on_off=0 "
                                       "auto=0 value_a=0 value_b=0 abs_value=1"});
    source.stop();
}

TEST(Flycapture_image_source, white_balance_without_absolute_control_uses_both_values_in_range)
{
    struct Case
    {
        double red;
        double blue;
        const char* values;
    };
    // Red goes to value_a and blue to value_b, each checked against [100, 900] by itself. 50 is
    // too low, so red keeps the camera's 500 while blue still becomes 800; 950 is too high, so
    // blue keeps 600 while red becomes 200.
    const Case cases[] = {
        {200, 800, "value_a=200 value_b=800 "},
        {50, 800, "value_a=500 value_b=800 "},
        {200, 950, "value_a=200 value_b=600 "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.values);
        Flycapture_bus bus(camera());
        auto settings = settings_for();
        settings.specific.use_white_balance_correction = true;
        settings.specific.white_balance_red_level = c.red;
        settings.specific.white_balance_blue_level = c.blue;
        fc::Flycapture_image_source source(settings);
        source.image_handler = [](api::Image*, std::optional<float>) {};
        ASSERT_TRUE(source.initialize());
        ASSERT_TRUE(source.start());
        const auto writes = flycapture_writes("set_property type=3 ");
        // One write for both colours: two writes would each have to carry the other colour's
        // value.
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_NE(writes[0].find(std::string("abs_control=0 one_push=0 on_off=1 auto=0 ") + c.values),
                  std::string::npos)
            << writes[0];
        source.stop();
    }
}

TEST(Flycapture_image_source, unknown_or_unconnectable_cameras_do_not_initialize)
{
    struct Case
    {
        const char* bus;
        std::uint32_t serial;
    };
    // An empty bus, a bus with another camera, and the right camera that refuses the connection.
    // All three must end the same way for the caller.
    for (const auto& c : {Case{"", 4242}, Case{R"({"serial": 1})", 4242},
                          Case{R"({"serial": 4242, "fail": ["connect"]})", 4242}})
    {
        SCOPED_TRACE(c.bus);
        Flycapture_bus bus(c.bus);
        fc::Flycapture_image_source source(settings_for(c.serial));
        Captured_log log(keldo::log::Severity::Warning);
        // The caller learns of the failure from the return value alone, as no warning is logged.
        // Start after a failed initialize is refused too, while stop succeeds because there is
        // nothing to stop.
        EXPECT_FALSE(source.initialize());
        EXPECT_FALSE(source.start());
        EXPECT_TRUE(source.stop());
        EXPECT_TRUE(log.messages().empty());
    }
}

TEST(Flycapture_image_source, delivers_images_with_the_time_stamp_word_until_stopped)
{
    Flycapture_bus bus(camera(R"(, "pixel_format": 4194304, "width": 16, "height": 8)"));
    fc::Flycapture_image_source source(settings_for());
    // The handler runs on the capture thread while the test thread waits on these values, hence
    // the atomics.
    std::atomic<int> images{0};
    std::atomic<bool> counter_rises{true};
    std::atomic<std::uint32_t> last_counter{0};
    source.image_handler = [&](api::Image* image, std::optional<float>)
    {
        // A null image reports a failed grab and has no metadata to read.
        if (!image)
            return;
        const auto counter = image->get_metadata().embedded_frame_counter;
        // The first image has nothing to compare with. Equal counters count as a failure, so an
        // image delivered twice is found, while a gap is allowed.
        if (images > 0 && counter <= last_counter)
            counter_rises = false;
        // Stored before the count goes up, so a count above 0 means that there is a last counter
        // to compare with.
        last_counter = counter;
        ++images;
    };
    ASSERT_TRUE(source.initialize());
    ASSERT_TRUE(source.start());
    EXPECT_TRUE(wait_until([&] { return images >= 5; }));
    EXPECT_TRUE(source.stop());
    const int after_stop = images;
    // Checked before the second start, so a counter that begins again with a new capture is not
    // held against the source.
    EXPECT_TRUE(counter_rises);
    EXPECT_EQ(images, after_stop);
    // Started again, it delivers again.
    ASSERT_TRUE(source.start());
    // The count goes on from the first run, so the wait is for three images beyond it.
    EXPECT_TRUE(wait_until([&] { return images >= after_stop + 3; }));
    // Ending the capture first must not make the following stop fail. The capture has to be over
    // before the test returns: the handler refers to the counters, which are declared after the
    // source and destroyed before it.
    source.end_capture();
    EXPECT_TRUE(source.stop());
}

TEST(Flycapture_shared, is_one_instance_while_held_and_lists_in_bus_order)
{
    Flycapture_bus bus(R"({"serial": 30}, {"serial": 10}, {"serial": 20})");
    // Holding this pointer is what keeps the instance alive, so the second call has to return the
    // same one.
    const auto first = fc::Flycapture_shared::instance();
    EXPECT_EQ(fc::Flycapture_shared::instance(), first);
    // The order of the bus is kept and not sorted; the grabber takes its default camera from the
    // front of such a list.
    EXPECT_EQ(first->camera_serial_numbers(), (std::vector<std::uint32_t>{30, 10, 20}));
    // Asserted and not merely expected, because the next line dereferences the result. A serial
    // number that is not on the bus gives an empty result, not an exception.
    ASSERT_TRUE(first->find_camera(10));
    EXPECT_EQ(first->find_camera(10)->serial_number, 10u);
    EXPECT_FALSE(first->find_camera(11));
}

} // namespace
} // namespace keldo::test
