// The Video Proxy in the real keldo_system_service: a pipeline made from its
// discoverer's report of an ONVIF profile is set and started over the control
// socket, and the proxy answers with the profile's resolution.
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include "support/component/pipeline_text.h"
#include "support/component/plugin_components.h"
#include "support/peers/onvif/onvif_profile_reports.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace proto = pb::controlmessages::v1;

// The value of each property definition that get_capabilities answers.
std::map<std::string, std::string> capability_values(const proto::RPCResponse& response)
{
    // The value is read from the default value field of each definition. Should an id occur twice,
    // the later definition wins.
    std::map<std::string, std::string> values;
    for (const auto& definition : response.properties())
        values[definition.id()] = definition.defaultvalue();
    return values;
}

TEST(Video_proxy_service, a_pipeline_made_from_a_discovery_report_runs_with_the_reported_resolution)
{
    // The credentials, address, rate and size set here travel through the discoverer into the
    // report and from there into the pipeline, so the values expected at the end are these.
    auto profile = onvif_profile("cam1", "Profile_1", "rtsp://cam1/1", "admin", "pw1");
    profile.framerate = 25.0;
    profile.resolution = "1920x1080";
    const auto reports = rediscovered(*discoverer_of("video_proxy"), onvif_profile_reports({profile}));
    ASSERT_EQ(reports.size(), 1u);
    const auto& entry = entry_of(reports[0]);

    Temporary_folder folder;
    const fs::path plugins = folder.path() / "plugins";
    fs::create_directories(plugins);
    // The plugin keeps its file name but gets a folder to itself, which is the search path handed
    // to the service.
    fs::copy_file(plugin_path("video_proxy"), plugins / plugin_path("video_proxy").filename());
    Controlled_service controlled(folder.path());
    auto service = controlled.start({"--v2-cmp-search-path", plugins.string()});
    Checked_control_requests requests(controlled.control(), 10000);

    // As a client keeps the entry: with the device and discoverer, and as
    // a pipeline of the type and the values alone.
    for (const bool with_device : {true, false})
    {
        // The pipeline is built anew in each pass, so the second pass carries no device or
        // discoverer id left over from the first.
        auto pipeline = parse_pipeline(v2_pipeline(component(1, "proxy", entry.grabbertype())));
        // Points into the pipeline message, so everything written through it has to be in place
        // before set_pipeline sends that message.
        auto& definition = *pipeline.mutable_recordingsettings()->mutable_pipelinecomponents(0);
        if (with_device)
        {
            definition.set_deviceid(entry.deviceid());
            definition.set_discovererid(entry.discovererid());
        }
        // All values go in as strings, numbers included; the size is still the single text
        // "1920x1080" at this point.
        for (const auto& [key, value] : definitions_of(entry))
        {
            auto* property = definition.add_properties();
            property->set_key(key);
            property->add_values()->set_stringvalue(value);
        }
        requests.set_pipeline(pipeline);
        requests.request(proto::START_PIPELINE);
        // The proxy is asked only once the pipeline is reported as running, since the start
        // request alone does not show that it got there.
        ASSERT_TRUE(requests.reaches(proto::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING))
            << with_device << service->output();
        const auto values = capability_values(requests.rpc("proxy", "get_capabilities", {}));
        // The proxy has taken "1920x1080" apart into a width of 1920 and a height of 1080 and does
        // not list the joined property. A missing id makes at() throw, which also fails the test.
        EXPECT_EQ(values.count("resolution"), 0u) << with_device;
        EXPECT_EQ(values.at("resolution_width"), "1920") << with_device;
        EXPECT_EQ(values.at("resolution_height"), "1080") << with_device;
        EXPECT_EQ(values.at("rtsp_uri"), "rtsp://cam1/1") << with_device;
        requests.request(proto::STOP_PIPELINE);
        // Waiting for the stop keeps the second pass from setting its pipeline while the first is
        // still on its way down.
        ASSERT_TRUE(requests.reaches(proto::GetRunningStateResponseMessage::RUNNINGSTATE_STOPPED))
            << service->output();
    }
    // Looked at after the loop, so it covers the values set in both passes.
    EXPECT_EQ(service->output().find("Error setting value"), std::string::npos) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test
