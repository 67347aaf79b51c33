// The discoverer on test cameras: device ids, the mode collections as
// choices, the sorted display text, and what a device without modes gets.
#include "wmf_grabber_discoverer.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include "support/component/discovered_devices.h"
#include "support/environment_variable.h"

#include <gtest/gtest.h>

#include <functional>

namespace keldo::cmp::plg::wmf
{
namespace
{

namespace pbd = keldo::pb::controlmessages::v1::discovery;
using keldo::test::definition_of;

// Copies a repeated field into a vector, so that it can be compared with a literal and both sides
// are printed when they differ.
std::vector<std::string> list(const google::protobuf::RepeatedPtrField<std::string>& values)
{
    return {values.begin(), values.end()};
}

TEST(Wmf_grabber_discoverer, reports_each_device_with_its_modes_as_choices)
{
    // Cameras are parted by semicolons; each has a name, a link and its modes, parted by bars. A
    // mode is a format, a size and a rate written as a fraction. The variable is set before the
    // discoverer runs and holds for the whole test.
    test::Environment_variable cameras(
        "KELDO_WMF_TEST_CAMERAS",
        std::string("Test Camera|usb#one|MJPG 1280x720 30/1,MJPG 1280x720 15/1,MJPG 640x480 30/1,"
                    "MJPG 640x480 15/1,NV12 640x480 30/1;"
                    "Test Camera|usb#two|YUY2 640x480 30000/1001,YUY2 320x240 1/1;"
                    "Slow|usb#three|YUY2 320x240 1/1,MJPG 320x240 1/2"));
    Wmf_grabber_discoverer_factory factory;
    const auto discoverers = factory.create_discoverers();
    ASSERT_EQ(discoverers.size(), 1u);
    EXPECT_EQ(discoverers[0]->name(), "keldo::cmp::plg::wmf::Wmf_grabber_discoverer");
    auto devices = keldo::test::discovered_devices(*discoverers[0]);
    // An assertion, because the entries are indexed below. More than three devices are allowed,
    // but the test cameras have to come first.
    ASSERT_GE(devices.size(), 3u);

    const auto& first = devices[0];
    EXPECT_EQ(first.grabbertype(), "keldo::cmp::plg::wmf::Wmf_grabber");
    EXPECT_EQ(first.deviceid(), "Test Camera#1");
    EXPECT_EQ(first.grabbername(), "Test Camera#1");
    EXPECT_EQ(first.discovererid(), "keldo::cmp::plg::wmf::Wmf_grabber_discoverer");
    // The lines are sorted as text and not kept in the order of the camera string: 1280x720 comes
    // before 640x480 because '1' sorts before '6'. The resolution choices further down have these
    // two the other way round.
    EXPECT_EQ(first.displayinfo(), "Supported video modes:\n"
                                   "MJPG 15.000000 1280x720\n"
                                   "MJPG 15.000000 640x480\n"
                                   "MJPG 30.000000 1280x720\n"
                                   "MJPG 30.000000 640x480\n"
                                   "NV12 30.000000 640x480\n");
    EXPECT_EQ(first.properties_size(), 0);
    std::vector<std::string> ids;
    for (const auto& definition : first.propertydefinitions())
        ids.push_back(definition.id());
    // The order counts here too: the mode properties follow the ones that a device without modes
    // also has.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"component_start_failure_handling", "user_data", "device_name",
                                        "branch", "stream_index", "framerate", "resolution", "video_type"}));
    const auto* device_name = definition_of(first, "device_name");
    EXPECT_EQ(device_name->defaultvalue(), "usb#one");
    EXPECT_EQ(list(device_name->validvalues()), std::vector<std::string>{"usb#one"});
    EXPECT_EQ(list(device_name->validvaluenames()), std::vector<std::string>{"Test Camera"});
    EXPECT_EQ(definition_of(first, "stream_index")->defaultvalue(), "1");
    EXPECT_EQ(definition_of(first, "branch")->defaultvalue(), "0");

    const auto* framerate = definition_of(first, "framerate");
    EXPECT_EQ(list(framerate->validvaluenames()), (std::vector<std::string>{"15.000000", "30.000000"}));
    // Compared as a number, which leaves open how many digits the default is written with.
    EXPECT_EQ(std::stod(framerate->defaultvalue()), 15.0);
    // There is one description for each rate, and it is the device id, hence the same text twice.
    EXPECT_EQ(list(framerate->validvaluedescriptions()),
              (std::vector<std::string>{"Test Camera#1", "Test Camera#1"}));
    const auto* resolution = definition_of(first, "resolution");
    // Smaller pictures come first, and a size shared by several modes is listed once: 640x480
    // occurs in three of the five modes.
    EXPECT_EQ(list(resolution->validvalues()), (std::vector<std::string>{"640x480", "1280x720"}));
    EXPECT_EQ(resolution->defaultvalue(), "640x480");
    const auto* video_type = definition_of(first, "video_type");
    EXPECT_EQ(list(video_type->validvalues()), (std::vector<std::string>{"MJPG", "NV12"}));
    EXPECT_EQ(video_type->defaultvalue(), "MJPG");

    // The same name again counts on; 30000/1001 is listed as 29, 1/1 not at all.
    const auto& second = devices[1];
    EXPECT_EQ(second.deviceid(), "Test Camera#2");
    EXPECT_EQ(second.displayinfo(), "Supported video modes:\nYUY2 29.000000 640x480\n");
    EXPECT_EQ(list(definition_of(second, "framerate")->validvaluenames()),
              std::vector<std::string>{"29.000000"});
    // 320x240 came only with the 1/1 mode, so it drops out of the resolutions together with that
    // mode.
    EXPECT_EQ(list(definition_of(second, "resolution")->validvalues()), std::vector<std::string>{"640x480"});

    // Only modes of one frame per second or less: no mode properties.
    const auto& slow = devices[2];
    EXPECT_EQ(slow.deviceid(), "Slow#1");
    EXPECT_EQ(slow.displayinfo(), "Supported video modes:\n");
    // definition_of gives null for an id that the device lacks. The checks further up use its
    // result directly and so depend on the property being there.
    for (const char* id : {"framerate", "resolution", "resolution_width", "video_type"})
        EXPECT_EQ(definition_of(slow, id), nullptr) << id;
    EXPECT_NE(definition_of(slow, "device_name"), nullptr);
}

TEST(Wmf_grabber_discoverer, an_empty_collector_fails_the_first_report)
{
    // One camera with a usable mode, so that discover has something to report and really calls the
    // collector.
    test::Environment_variable cameras("KELDO_WMF_TEST_CAMERAS",
                                       std::string("Cam|usb#one|MJPG 320x240 30/1"));
    Wmf_grabber_discoverer discoverer;
    // The collector holds no function. Calling it throws std::bad_function_call, and discover lets
    // that exception through to its caller instead of swallowing it.
    EXPECT_THROW(discoverer.discover(res::Discoverer::Collector()), std::bad_function_call);
}

} // namespace
} // namespace keldo::cmp::plg::wmf
