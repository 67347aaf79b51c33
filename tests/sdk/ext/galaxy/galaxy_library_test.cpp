// The Galaxy wrappers over the camera layer: the pixel-format table, the range
// text, frames as messages, the one library of the process, the capture
// callback's handling of broken frames, and the layer against Aravis's fake
// GigE camera (listing, access modes, features, capture, snapshots).
#include "keldo/ext/galaxy/galaxy_common.h"
#include "keldo/ext/galaxy/galaxy_frame.h"
#include "keldo/ext/galaxy/galaxy_library.h"
#include "keldo/pb/container/media_message_builder.h"

#include "support/captured_log.h"
#include "support/environment_variable.h"
#include "support/file_text.h"
#include "support/peers/fake_gv_camera.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace api = ext::galaxy::api;
namespace galaxy = ext::galaxy;
namespace pbc = pb::container::v1;

// Every listed code must give codec 14; the pixel format beside it depends on the code.
TEST(Galaxy_pixel_format, maps_the_camera_codes_to_raw_video_formats)
{
    // Several camera codes may share one format: 0x0110000c, 0x01100010 and 0x0110002e all give
    // 332. The table can therefore not be read backwards from format to code.
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases{
        {0x01080001, 8},   {0x01080002, 8},   {0x01080008, 324}, {0x01080009, 322}, {0x0108000a, 323},
        {0x0108000b, 321}, {0x01100003, 31},  {0x01100005, 31},  {0x01100007, 31},  {0x01100025, 31},
        {0x0110000c, 332}, {0x01100010, 332}, {0x0110002e, 332}, {0x0110000d, 328}, {0x01100011, 328},
        {0x0110002f, 328}, {0x0110000e, 330}, {0x01100012, 330}, {0x01100030, 330}, {0x0110000f, 326},
        {0x01100013, 326}, {0x01100031, 326}, {0x02180021, 2},   {0x02300022, 41},  {0x02300023, 41},
        {0x02300024, 41},
    };
    for (const auto& [code, format] : cases)
    {
        // The code is streamed in hexadecimal on failure, so it can be found in the table above as
        // written.
        const auto found = galaxy::galaxy_pixel_format(code);
        EXPECT_EQ(found.codec_id, 14) << std::hex << code;
        EXPECT_EQ(found.pixel_format, format) << std::hex << code;
    }
    // Packed RGB8 and an unknown code: no codec, no pixel format.
    for (const std::int32_t code : {0x02180014, 0, -1})
    {
        // The two "nothing found" values differ: 0 for the codec and -1 for the pixel format. Code
        // that tests for a missing format must compare with -1.
        EXPECT_EQ(galaxy::galaxy_pixel_format(code).codec_id, 0) << code;
        EXPECT_EQ(galaxy::galaxy_pixel_format(code).pixel_format, -1) << code;
    }
}

// A fresh range has an empty unit, so the first text shows bare numbers. With "fps" set, the unit
// follows each bound directly, without a space, and 0.5 is padded to 0.500000.
TEST(Galaxy_range_text, writes_both_bounds_with_six_decimals_and_the_unit)
{
    api::Float_range range;
    range.minimum = 1;
    range.maximum = 60;
    EXPECT_EQ(galaxy::galaxy_range_text(range), "Range: 1.000000 - 60.000000.");
    std::strcpy(range.unit, "fps");
    range.minimum = 0.5;
    EXPECT_EQ(galaxy::galaxy_range_text(range), "Range: 0.500000fps - 60.000000fps.");
}

TEST(Galaxy_frame_message, carries_the_image_coordinates_and_video_description)
{
    // Twelve bytes are a 4 x 3 image at one byte per pixel, so size and dimensions agree.
    const std::string bytes(12, 'x');
    // The frame holds a plain pointer into the string above, which must stay alive while messages
    // are made from it.
    const galaxy::Galaxy_frame frame{bytes.data(), 12, 4, 3, 0x01080001, 77, 5'000'999};
    const auto message = galaxy::make_galaxy_frame_message("1,2,3", "grabber-1", 25.0, frame);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->sourceid(), "grabber-1");
    ASSERT_EQ(message->data_size(), 1);
    const auto& data = message->data(0);
    EXPECT_EQ(data.buffer(), bytes);
    ASSERT_EQ(data.streamindices_size(), 1);
    // The index list "1,2,3" is stored as one entry and is not split at the commas.
    EXPECT_EQ(data.streamindices(0), "1,2,3");
    // After the leading 3 come codec 14, pixel format 8, width 4 and height 3. Code 0x01080001
    // supplies the first two through the pixel-format table.
    EXPECT_EQ(data.dataid(), "3-14-8-4-3");
    EXPECT_EQ(pb::container::frame_rate_of_data(*message, 0), std::optional<double>(25.0));
    EXPECT_EQ(pb::container::media_codec_id_of_data(*message, 0), std::optional<std::int32_t>(14));
    EXPECT_FALSE(pb::container::time_base_of_data(*message, 0));

    // An absent rate must stay absent in the message, so that a reader can tell it from a rate of
    // 0.
    const auto without_rate = galaxy::make_galaxy_frame_message("1", "g", std::nullopt, frame);
    EXPECT_FALSE(pb::container::frame_rate_of_data(*without_rate, 0));

    // An unknown pixel format still yields a message. Codec 0 and format -1 go into the id as they
    // are, and the minus sign of -1 makes the double dash in "3-0--1-4-3".
    const galaxy::Galaxy_frame unknown{bytes.data(), 12, 4, 3, 0x02180014, 1, 0};
    EXPECT_EQ(galaxy::make_galaxy_frame_message("1", "g", std::nullopt, unknown)->data(0).dataid(),
              "3-0--1-4-3");

    // One negative dimension is enough to refuse the frame: first the width alone is bad, then the
    // height alone.
    for (const auto& [width, height] : {std::pair{-1, 3}, std::pair{4, -2}})
    {
        const galaxy::Galaxy_frame broken{bytes.data(), 12, width, height, 0x01080001, 1, 0};
        EXPECT_THROW(galaxy::make_galaxy_frame_message("1", "g", std::nullopt, broken), Bad_cast_to);
    }
}

TEST(Galaxy_library, is_initialised_once_for_all_holders_and_again_after_the_last)
{
    api::test_hooks::reset();
    // The counters are compared relative to these starting values, so the test does not depend on
    // how often the library was opened before. It does need that nobody else holds the library
    // now.
    const int inits = api::test_hooks::init_count();
    const int closes = api::test_hooks::close_count();
    {
        const auto first = galaxy::Galaxy_library::instance();
        const auto second = galaxy::Galaxy_library::instance();
        // Both calls return the same object, and the second one adds no initialisation.
        EXPECT_EQ(first, second);
        EXPECT_EQ(api::test_hooks::init_count(), inits + 1);
        EXPECT_EQ(api::test_hooks::close_count(), closes);
    }
    // Leaving the block released both holders, which closes the library exactly once.
    EXPECT_EQ(api::test_hooks::close_count(), closes + 1);
    EXPECT_EQ(galaxy::Galaxy_library::use_count(), 0);
    {
        const auto again = galaxy::Galaxy_library::instance();
        // With no holder left, asking again initialises anew: one time for the first pair and one
        // for this instance make inits + 2.
        EXPECT_EQ(api::test_hooks::init_count(), inits + 2);
    }
}

TEST(Galaxy_library, failing_initialisation_throws_with_the_last_error_and_the_hint)
{
    api::test_hooks::reset();
    // The failure switch stays on until the reset near the end, so both attempts below fail in the
    // same way and differ only in the error text that is available.
    api::test_hooks::fail_init(true);
    try
    {
        galaxy::Galaxy_library::instance();
        // Reached only if no exception came; without it a silent success would pass the test.
        ADD_FAILURE() << "no exception";
    }
    catch (const galaxy::Galaxy_library_initialization_error& e)
    {
        EXPECT_EQ(e.category(), "keldo::ext::galaxy");
        EXPECT_EQ(e.message().str(), "Daheng Imaging's Galaxy SDK wrapper: Error initializing Galaxy SDK: The "
                                     "camera library cannot be initialised.\nDid you install Daheng Imaging's "
                                     "Galaxy SDK?");
    }
    // With the last error hidden, the colon and the text after it disappear, while the question
    // about the installation remains.
    api::test_hooks::hide_last_error(true);
    try
    {
        galaxy::Galaxy_library::instance();
        ADD_FAILURE() << "no exception";
    }
    catch (const galaxy::Galaxy_library_initialization_error& e)
    {
        EXPECT_EQ(e.message().str(), "Daheng Imaging's Galaxy SDK wrapper: Error initializing Galaxy SDK.\nDid "
                                     "you install Daheng Imaging's Galaxy SDK?");
    }
    // The reset clears both switches, so the last instance shows that two failed attempts left no
    // half-made library to be handed out.
    api::test_hooks::reset();
    // Nothing stayed behind: the next instance initialises.
    EXPECT_TRUE(galaxy::Galaxy_library::instance());
}

TEST(Galaxy_error_report, logs_the_last_error_or_warns_that_there_is_none)
{
    api::test_hooks::reset();
    // Held for the whole test, so that both blocks work on one initialised library.
    const auto library = galaxy::Galaxy_library::instance();
    {
        Captured_log log;
        EXPECT_FALSE(library->open_device("no-such-serial", api::access::exclusive));
        EXPECT_TRUE(log.mentions("Daheng Imaging's Galaxy SDK wrapper: Error: No device has the serial number "
                                 "'no-such-serial'."));
    }
    {
        Captured_log log;
        api::test_hooks::hide_last_error(true);
        // The open fails here as well, but no error text can be fetched, so the warning takes the
        // place of the error line.
        EXPECT_FALSE(library->open_device("", api::access::exclusive));
        // The switch outlives this block, so it has to be turned back by hand.
        api::test_hooks::hide_last_error(false);
        EXPECT_TRUE(log.contains("Daheng Imaging's Galaxy SDK wrapper: Unable to get text of last error."));
        // The warning itself does not contain "Error: ", so a match would mean that an error line
        // was logged too.
        EXPECT_FALSE(log.mentions("Error: "));
    }
}

// The capture callback: a context with a counting handler.
struct Counting_context
{
    galaxy::Galaxy_capture_context context;
    // Atomic because the capture thread counts while the test's thread reads. It also makes the
    // struct impossible to copy or move, which keeps the pointer in the handler valid.
    std::atomic<int> frames{0};
    Counting_context()
    {
        context.stream_index = "1";
        context.source_id = "grabber";
        // The handler keeps a pointer to this object, and so does every copy of the context. The
        // object must outlive any capture that uses such a copy.
        context.frame_handler = [this](std::shared_ptr<cmp::msg::Base_type_safe>) { ++frames; };
    }
};

TEST(Galaxy_capture_callback, drops_broken_frames_and_lets_nothing_escape)
{
    Counting_context counting;
    const std::string bytes(6, 'y');
    api::Frame_callback_record record;
    // The record carries the context as a bare pointer, the callback's only way to the handler, so
    // the context must live as long as callbacks can arrive.
    record.user_parameter = &counting.context;
    record.image = bytes.data();
    record.image_size = 6;
    record.width = 3;
    record.height = 2;
    record.pixel_format = 0x01080001;

    galaxy::on_galaxy_frame(&record);
    // The sound frame goes first and sets the count to 1. The same 1 after the broken ones proves
    // that none of them reached the handler.
    EXPECT_EQ(counting.frames, 1);

    // Each broken record starts as a copy of the good one, so just one thing is wrong with it at a
    // time.
    auto broken = record;
    broken.width = -3;
    EXPECT_NO_THROW(galaxy::on_galaxy_frame(&broken));
    broken = record;
    broken.status = -1;
    EXPECT_NO_THROW(galaxy::on_galaxy_frame(&broken));
    // Without a record there is no context either, so the callback has to return before it looks
    // for the handler.
    EXPECT_NO_THROW(galaxy::on_galaxy_frame(nullptr));
    EXPECT_EQ(counting.frames, 1);

    // A handler that throws is caught on the callback's thread too.
    counting.context.frame_handler = [](std::shared_ptr<cmp::msg::Base_type_safe>)
    { throw std::runtime_error("send failed"); };
    // The record is sound here, so the exception comes from the handler itself and must still not
    // pass through the callback into the camera library.
    EXPECT_NO_THROW(galaxy::on_galaxy_frame(&record));
}

TEST(Galaxy_api, lists_opens_captures_and_keeps_snapshots_of_the_fake_camera)
{
    // The string is the suite and test name of the test below; renaming one means changing the
    // other.
    run_in_own_namespace("Galaxy_api_inside.fake_camera");
}

TEST(Galaxy_api_inside, fake_camera)
{
    INSIDE_ONLY();
    Temporary_folder temp;
    // Set before the library is used, so that the snapshot files land in the temporary folder.
    // Being declared after the folder, it is destroyed before it.
    const Environment_variable tmpdir("TMPDIR", temp.path().string());
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    api::test_hooks::reset();
    const auto library = galaxy::Galaxy_library::instance();

    std::vector<api::Device_info> devices;
    // The camera may not answer the first listing, so the list is fetched again on each try, and
    // the last, non-empty one stays in devices.
    ASSERT_TRUE(wait_until([&] { return !(devices = library->update_device_list()).empty(); }));
    // Refers into the list, which must not be refreshed while the record is in use.
    const auto& record = devices.front();
    EXPECT_EQ(record.device_class, api::device_class::gige);
    const std::string serial = record.serial_number;
    EXPECT_FALSE(serial.empty());
    EXPECT_STREQ(record.device_id, Fake_gv_camera::device_id);

    // A grabber holds the camera: the discoverer's read-only open is refused.
    std::shared_ptr<galaxy::Galaxy_device> device = library->open_device(serial, api::access::exclusive);
    ASSERT_TRUE(device);
    {
        Captured_log log;
        EXPECT_FALSE(library->open_device(serial, api::access::read_only));
        EXPECT_TRUE(log.mentions("is opened by another application"));
    }

    // Starts at -1 so that the expected 0 can only come from the camera.
    std::int64_t trigger_mode = -1;
    ASSERT_TRUE(device->get_enum(api::feature::trigger_mode, trigger_mode));
    EXPECT_EQ(trigger_mode, 0);
    Enum_info formats;
    ASSERT_TRUE(device->get_enum_entries(api::feature::pixel_format, formats));
    // The camera's own name for the format leads to the same code that the pixel-format table maps
    // to format 8.
    EXPECT_EQ(formats.value_from_storage_string("Mono8"), 0x01080001);
    api::Float_range range;
    ASSERT_TRUE(device->get_float_range(api::feature::acquisition_frame_rate, range));
    EXPECT_LT(range.minimum, range.maximum);
    // This 20.0 is the value the snapshot below must save and bring back.
    ASSERT_TRUE(device->set_float(api::feature::acquisition_frame_rate, 20.0));
    {
        Captured_log log;
        Enum_info user_sets;
        // A feature that is no enumeration here makes the call return false and log the reason; it
        // does not throw.
        EXPECT_FALSE(device->get_enum_entries(api::feature::user_set_selector, user_sets));
        EXPECT_TRUE(log.mentions("Error: Feature 'UserSetSelector' is not an enumeration"));
    }

    // Capture: two frames with a negative width are dropped and counted, and
    // frames keep coming.
    auto counting = std::make_unique<Counting_context>();
    auto& frames = counting->frames;
    // The device gets its own copy of the context, but the handler in it still counts in the
    // object above, which therefore has to stay alive during the capture.
    auto context = std::make_unique<galaxy::Galaxy_capture_context>(counting->context);
    {
        Captured_log log;
        // Ordered before the start, so that the first frames to arrive can already be the broken
        // ones.
        api::test_hooks::corrupt_next_frames(0, 2);
        ASSERT_TRUE(device->start_acquisition(std::move(context)));
        // Three good frames must still come through, which shows that the dropped ones did not end
        // the capture.
        EXPECT_TRUE(wait_until([&] { return frames >= 3; }, std::chrono::seconds(30)));
        device->stop_acquisition();
        EXPECT_TRUE(log.mentions("Error capturing frame."));
    }
    // Read only after the stop. If the count is unchanged 300 ms later, no callback runs on after
    // stop_acquisition has returned.
    const int stopped_at = frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(frames, stopped_at);

    // Snapshots: written owner-only, read back into the camera.
    galaxy::prepare_configuration_directory("test");
    ASSERT_TRUE(device->export_configuration(serial));
    const auto file = galaxy::galaxy_configuration_file(serial);
    // A snapshot line is the feature's name, a tab and its value, the form also used for the
    // hand-written file further down.
    EXPECT_TRUE(file_text(file.string()).find("AcquisitionFrameRate\t") != std::string::npos)
        << file_text(file.string());
    // The mask keeps the nine permission bits, and 0600 means read and write for the owner alone.
    EXPECT_EQ(boost::filesystem::status(file).permissions() & 0777, 0600);
    // Moves the camera away from the saved value, so that a rate of 20 after the import can only
    // come from the file: 20 is saved, 7 is set, 20 returns.
    ASSERT_TRUE(device->set_float(api::feature::acquisition_frame_rate, 7.0));
    ASSERT_TRUE(device->import_configuration(serial, "test"));
    double rate = 0;
    ASSERT_TRUE(device->get_float(api::feature::acquisition_frame_rate, rate));
    EXPECT_NEAR(rate, 20.0, 0.01);

    // A serial number that is no plain name touches no file.
    for (const std::string bad : {"../x", "a/b", "..", ""})
    {
        Captured_log log;
        // The name is refused before import or export does anything, and the log quotes it; for
        // the empty serial number the text looked for is just two quotes.
        EXPECT_FALSE(device->import_configuration(bad, "test")) << bad;
        EXPECT_FALSE(device->export_configuration(bad)) << bad;
        EXPECT_TRUE(log.mentions("'" + bad + "'")) << bad;
    }
    // Where "../x" would end up if it were followed out of a folder directly below the temporary
    // one.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "x.config"));

    // A snapshot that is a symbolic link is neither read nor written through.
    const auto outside = temp.path() / "outside.config";
    { std::ofstream(outside.string()) << "AcquisitionFrameRate\t3\n"; }
    // "linked" is a plain name and passes the name check, so the refusals below are due to the
    // symbolic link.
    const auto linked = galaxy::galaxy_configuration_file("linked");
    std::filesystem::create_symlink(outside, linked.string());
    EXPECT_FALSE(device->import_configuration("linked", "test"));
    EXPECT_FALSE(device->export_configuration("linked"));
    // The unchanged text shows that nothing was written through the link; the rate still being 20
    // and not 3 shows that nothing was read through it.
    EXPECT_EQ(file_text(outside.string()), "AcquisitionFrameRate\t3\n");
    ASSERT_TRUE(device->get_float(api::feature::acquisition_frame_rate, rate));
    EXPECT_NEAR(rate, 20.0, 0.01);

    // Once released, the camera opens read-only again.
    device.reset();
    // The exclusive open was tied to the device object, so dropping the last pointer to it is what
    // frees the camera.
    EXPECT_TRUE(library->open_device(serial, api::access::read_only));
}

} // namespace
} // namespace keldo::test
