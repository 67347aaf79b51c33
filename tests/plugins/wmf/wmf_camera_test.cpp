// The camera's device choice, its frame-rate map, its media type choice with
// the Debug lines, and open and close on test cameras and clips.
#include "wmf_camera.h"

#include "keldo/ext/wmf/text_conversion.h"

#include "support/captured_log.h"
#include "support/environment_variable.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace keldo::cmp::plg::wmf
{
namespace
{

using test::Environment_variable;

struct Choice_case
{
    std::string name;
    // The index of the device chosen, or nothing when no rule matches.
    std::optional<std::size_t> expected;
};

TEST(Wmf_camera_device_choice, follows_the_rules_in_order)
{
    // The names are picked so that each rule can be told apart: an empty name takes the first
    // device, then comes an index within range, then the exact symbolic link, then a part of the
    // name in either case. "7" is no index among two devices but is the link of the second, while
    // "USB#FRONT" fails because links are compared with their case.
    const std::vector<mf::capture_device> devices{{"Front CAM", u"usb#front"}, {"Rear", u"7"}};
    const Choice_case cases[] = {
        {"", 0},          {"1", 1},          {"+1", 1},      {"0", 0},
        {"-1", std::nullopt}, // a negative number falls through to names
        {"7", 1},         // out of range: the symbolic link "7"
        {"usb#front", 0}, {"cam", 0},        {"Cam", 0},     {"rear", 1},
        {"1x", std::nullopt}, {"USB#FRONT", std::nullopt}, {"Side", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_device(devices, c.name, mf::utf8_to_utf16(c.name)), c.expected) << c.name;
    // With no devices, neither the empty name nor index 0 may yield a choice.
    EXPECT_EQ(choose_device({}, "", u""), std::nullopt);
    EXPECT_EQ(choose_device({}, "0", u"0"), std::nullopt);
}

TEST(Wmf_camera_device_choice, file_names_need_the_scheme_and_a_regular_file)
{
    test::Temporary_folder folder;
    const auto clip = folder.path() / "clip.mp4";
    // An empty file is enough, as only the scheme and the kind of file decide here. The quotes
    // keep a path with spaces in one piece for the shell.
    std::system(("touch '" + clip.string() + "'").c_str());
    EXPECT_EQ(media_file_of("file://" + clip.string()), clip.string());
    EXPECT_EQ(media_file_of("FILE://" + clip.string()), clip.string());
    EXPECT_EQ(media_file_of("File://" + clip.string()), clip.string());
    EXPECT_EQ(media_file_of(clip.string()), std::nullopt);
    // The path exists but is a folder, and the next one does not exist at all; both are refused in
    // the same way.
    EXPECT_EQ(media_file_of("file://" + folder.path().string()), std::nullopt);
    EXPECT_EQ(media_file_of("file://" + (folder.path() / "missing.mp4").string()), std::nullopt);
}

class Wmf_camera_test : public ::testing::Test
{
  protected:
    // As a member it is set before the test body makes its camera. Devices are separated by
    // semicolons, each with name, link and modes between bars. Both share one name, so only an
    // index or the link can pick out the second.
    Environment_variable cameras_{"KELDO_WMF_TEST_CAMERAS",
                                  std::string("Test Camera|cam#1|MJPG 1280x720 30/1,MJPG 1280x720 15/1,YUY2 "
                                              "640x480 30000/1001,YUY2 640x480 60/2;"
                                              "Test Camera|cam#2|YUY2 640x480 30/1,NV12 320x240 30/1")};
};

TEST_F(Wmf_camera_test, keys_frame_rates_by_their_whole_quotient_and_keeps_the_first)
{
    Wmf_camera camera;
    ASSERT_GE(camera.devices().size(), 2u);
    const auto& ratios = camera.frame_rate_ratios();
    EXPECT_EQ(ratios.at(30.0), (Wmf_camera::Ratio{30, 1}));
    EXPECT_EQ(ratios.at(15.0), (Wmf_camera::Ratio{15, 1}));
    // 30000/1001 is about 29.97 and is filed under its whole part, 29. By the same rule 60/2 falls
    // on 30, where the earlier 30/1 stays.
    EXPECT_EQ(ratios.at(29.0), (Wmf_camera::Ratio{30000, 1001}));
    EXPECT_EQ(ratios.count(29.97), 0u);
    EXPECT_FALSE(camera.service().started());
}

TEST_F(Wmf_camera_test, opens_the_device_of_the_name_and_the_closest_mode)
{
    Wmf_camera camera;
    // Index 1 is the device cam#2. It offers 640x480 only as YUY2 and NV12 only at 320x240, so no
    // mode fits fully; the one with the right size and rate is taken and the video type is the one
    // difference logged.
    camera.set_device_name("1", u"1");
    camera.set_width(640);
    camera.set_height(480);
    camera.set_video_type(mf::video_type::NV12);
    camera.set_frame_rate(30.0);
    test::Captured_log log;
    ASSERT_TRUE(camera.open());
    EXPECT_EQ(camera.stream_index(), 0);
    EXPECT_TRUE(log.contains("Different video type"));
    EXPECT_FALSE(log.contains("Different width"));
    EXPECT_FALSE(log.contains("Different frame rate"));
    const auto sample = camera.read_sample();
    ASSERT_TRUE(sample && sample.has_sample());
    const auto details = mf::make_video_media_type_details(sample.type());
    // The samples come in the type asked for although the mode is YUY2. NV12 takes one and a half
    // bytes per pixel, so 640 by 480 gives 460800 bytes.
    EXPECT_EQ(details.video_type(), mf::video_type::NV12);
    EXPECT_EQ(details.width(), 640u);
    EXPECT_EQ(sample.length(), 640u * 480u * 3u / 2u);
    camera.close();
    EXPECT_FALSE(camera.read_sample());
    // Open again after close.
    ASSERT_TRUE(camera.open());
    EXPECT_TRUE(camera.read_sample().has_sample());
}

TEST_F(Wmf_camera_test, a_size_not_offered_logs_its_differences_and_keeps_the_mode)
{
    Wmf_camera camera;
    camera.set_device_name("cam#1", u"cam#1");
    camera.set_width(1280);
    // The nearest mode is 1280x720, so the height alone differs. The rate of 29.97 is no key of
    // the map, which holds 29, and a rate left out cannot be logged as different.
    camera.set_height(700);
    camera.set_video_type(mf::video_type::MJPG);
    camera.set_frame_rate(29.97); // no key: the rate is left out
    test::Captured_log log;
    ASSERT_TRUE(camera.open());
    EXPECT_TRUE(log.contains("Different height"));
    EXPECT_FALSE(log.contains("Different width"));
    EXPECT_FALSE(log.contains("Different frame rate"));
    const auto sample = camera.read_sample();
    ASSERT_TRUE(sample.has_sample());
    EXPECT_EQ(mf::make_video_media_type_details(sample.type()).height(), 720u);
}

TEST_F(Wmf_camera_test, a_video_type_without_subtype_throws_when_the_mode_differs)
{
    Wmf_camera camera;
    camera.set_device_name("", u"");
    // No test device offers H263, so the chosen mode must differ from the request, and that is the
    // case in which the type has to be named.
    camera.set_video_type(mf::video_type::H263);
    try
    {
        camera.open();
        // Reached only when open returns instead of throwing. An exception of another type is not
        // caught here and fails the test too.
        ADD_FAILURE();
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "Unknown video type");
    }
}

TEST_F(Wmf_camera_test, no_device_of_the_name_logs_and_fails)
{
    test::Temporary_folder folder;
    // The second name has the file scheme but points to a folder, so it is not taken as a clip and
    // finds no device of that name either.
    for (const std::string& name : {std::string("Side camera"), "file://" + folder.path().string()})
    {
        Wmf_camera camera;
        camera.set_device_name(name, mf::utf8_to_utf16(name));
        test::Captured_log log;
        EXPECT_FALSE(camera.open());
        EXPECT_TRUE(log.contains("Initialize could not find a device for specified source \"" + name + "\""))
            << name;
    }
}

TEST(Wmf_camera_without_devices, opens_a_clip_and_refuses_the_empty_name)
{
    // Takes the list of test cameras away before the camera is made, so that only real devices
    // could still be found.
    Environment_variable none("KELDO_WMF_TEST_CAMERAS", std::nullopt);
    test::Temporary_folder folder;
    const auto clip = folder.path() / "clip.avi";
    // Five frames a second for one second make the five frames counted at the end. The test needs
    // ffmpeg on the machine and stops here when the command fails.
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=5 -t 1 -c:v mjpeg -y '" +
                           clip.string() + "'")
                              .c_str()),
              0);
    Wmf_camera camera;
    // With a real device present the empty name would choose it, and the refusal checked next
    // would not happen.
    if (!camera.devices().empty())
        GTEST_SKIP() << "this machine has a capture device";
    {
        test::Captured_log log;
        EXPECT_FALSE(camera.open());
        EXPECT_TRUE(log.contains("Initialize could not find a device for specified source \"\""));
    }
    camera.set_device_name("FILE://" + clip.string(), mf::utf8_to_utf16("FILE://" + clip.string()));
    camera.set_video_type(mf::video_type::MJPG);
    ASSERT_TRUE(camera.open());
    int frames = 0;
    // The loop ends at the first result that is false, which is the end of the clip. A result may
    // be true and still hold no sample, and such a one is not counted.
    while (const auto sample = camera.read_sample())
        if (sample.has_sample())
        {
            EXPECT_EQ(mf::make_video_media_type_details(sample.type()).video_type(), mf::video_type::MJPG);
            // JPEG data starts with the byte 0xFF, so this shows that the frames are handed over
            // still compressed.
            EXPECT_EQ(sample.lock().data()[0], 0xFF);
            ++frames;
        }
    EXPECT_EQ(frames, 5);
}

} // namespace
} // namespace keldo::cmp::plg::wmf
