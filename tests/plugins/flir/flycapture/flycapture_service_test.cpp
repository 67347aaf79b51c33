// The service end to end over its control socket, driven by the independent
// Python client, over the simulated FlyCapture bus that the service inherits:
// the grabber's description for the cameras found, and a recording through a
// File Writer that holds images only from the grabber's start to its stop.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/controlled_service_test.h"
#include "support/flycapture_bus.h"
#include "support/pipeline_text.h"
#include "support/recording_files.h"
#include "support/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string grabber_type = "keldo::cmp::plg::flir::flycapture::Flycapture_grabber";

class Flycapture_service : public Controlled_service_test
{
  protected:
    Flycapture_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // The grabber's property definitions of the service's component list.
    json grabber_properties()
    {
        json plugin;
        wait_until(
            [&]
            {
                const auto answer = json::parse(client({"request:55:1"})[0], nullptr, false);
                const json* found = find_plugin(answer);
                if (found)
                    plugin = *found;
                return found != nullptr;
            },
            20s);
        return plugin.is_object() ? plugin.value("SupportedProperties", json::array()) : json::array();
    }

    static const json* find_plugin(const json& node)
    {
        if (node.is_object() && node.value("Name", std::string()) == grabber_type)
            return &node;
        if (node.is_structured())
            for (const auto& child : node)
                if (const json* found = find_plugin(child))
                    return found;
        return nullptr;
    }

    static const json* definition(const json& properties, const std::string& id)
    {
        for (const auto& p : properties)
            if (p.value("Id", std::string()) == id || p.value("Name", std::string()) == id)
                return &p;
        return nullptr;
    }

    fs::path write_pipeline()
    {
        const std::string settings =
            component(1, "camera", grabber_type,
                      property("component_start_failure_handling", "Abort_starting_pipeline") +
                          property("user_data", "") + property("serial_number", "7002") +
                          property("stream_index", "3")) +
            component(2, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                      property("filename_stem", "frames")) +
            component(3, "location", "keldo::cmp::plg::diskio::recording_location::Recording_location",
                      property("recording_location_directory", (folder_.path() / "recordings").string()) +
                          property("maximum_disk_usage_fraction", "1")) +
            connection(1, "output", 2, "input") +
            connection(2, "recording_location_output", 3, "file_writer_input");
        const fs::path pipeline = folder_.path() / "camera.kdp";
        EXPECT_TRUE(
            pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), pipeline));
        fs::create_directories(folder_.path() / "recordings");
        return pipeline;
    }

    std::vector<Data_record> recorded() const
    {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path() / "recordings", error))
            if (entry.path().filename() == "frames.dat")
                return data_records(entry.path());
        return {};
    }

    Temporary_folder folder_;
};

TEST_F(Flycapture_service, describes_the_grabber_for_the_cameras_on_the_bus)
{
    struct Case
    {
        const char* cameras;
        std::vector<std::string> serials;
    };
    for (const auto& c : {Case{R"({"serial": 7001}, {"serial": 7002})", {"7001", "7002"}}, Case{"", {}}})
    {
        SCOPED_TRACE(c.cameras);
        Flycapture_bus bus(c.cameras);
        auto service = start({"--v2-cmp-search-path", KELDO_TEST_PLUGIN_DIR});
        const auto properties = grabber_properties();
        ASSERT_FALSE(properties.empty()) << service->output();
        const json* serial = definition(properties, "serial_number");
        if (c.serials.empty())
        {
            EXPECT_FALSE(serial);
            EXPECT_FALSE(definition(properties, "use_trigger_mode"));
        }
        else
        {
            ASSERT_TRUE(serial) << properties.dump();
            EXPECT_EQ((*serial)["ValidValues"].get<std::vector<std::string>>(), c.serials);
            EXPECT_EQ((*serial).value("DefaultValue", std::string()), c.serials.front());
        }
        EXPECT_TRUE(definition(properties, "stream_index"));
        EXPECT_TRUE(definition(properties, "branch"));
        EXPECT_TRUE(definition(properties, "use_framerate_correction"));
        EXPECT_TRUE(definition(properties, "framerate_level"));
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    }
}

TEST_F(Flycapture_service, records_images_only_while_running)
{
    Flycapture_bus bus(R"({"serial": 7001}, {"serial": 7002, "rate": 50, "width": 32, "height": 24,
                          "pixel_format": 2147483648})");
    const auto pipeline = write_pipeline();
    auto service = start({"--v2-cmp-search-path", KELDO_TEST_PLUGIN_DIR});
    EXPECT_TRUE(contains(client({"set_pipeline:1:" + pipeline.string()})[0], R"("errors": [])"))
        << service->output();
    EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    EXPECT_TRUE(contains(client({"request:63:3"})[0], R"("errors": [])")) << service->output();
    // Initialized, recording, but not running: the camera sends nothing yet.
    EXPECT_FALSE(wait_until([&] { return !recorded().empty(); }, 1s));
    EXPECT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])")) << service->output();
    EXPECT_TRUE(wait_until([&] { return recorded().size() >= 5; }, 30s)) << service->output();
    EXPECT_TRUE(contains(client({"request:53:4"})[0], R"("errors": [])")) << service->output();
    EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")") || reaches(R"("State": "RUNNINGSTATE_INITIALIZED")"))
        << service->output();
    client({"request:64:5"});
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    const auto records = recorded();
    ASSERT_FALSE(records.empty());
    pb::container::v1::BaseType frame;
    ASSERT_TRUE(frame.ParsePartialFromString(records.back().payload));
    ASSERT_EQ(frame.data_size(), 1);
    EXPECT_EQ(frame.sourceid(), "camera");
    EXPECT_EQ(frame.data(0).dataid(), "3-14-8-32-24");
    EXPECT_EQ(frame.data(0).streamindices(0), "3");
    EXPECT_EQ(frame.data(0).metadata().timebase().denominator(), 128000000);
    EXPECT_EQ(frame.data(0).buffer().size(), 32u * 24u);
}

} // namespace
} // namespace keldo::test
