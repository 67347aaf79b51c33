// The service end to end over its control socket, driven by the independent
// Python client, over the simulated FlyCapture bus that the service inherits:
// the grabber's description for the cameras found, and a recording through a
// File Writer that holds images only from the grabber's start to its stop.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/peers/flycapture_bus.h"
#include "support/service/built_client.h"
#include "support/service/recorded_camera_test.h"
#include "support/service/service_process.h"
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

class Flycapture_service : public With_built_client<Recorded_camera_test>
{
  protected:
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
        return write_camera_pipeline(grabber_component(
            "camera", grabber_type, property("serial_number", "7002") + property("stream_index", "3")));
    }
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
    EXPECT_TRUE(accepted("set_pipeline:1:" + pipeline.string())) << service->output();
    EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    EXPECT_TRUE(accepted("request:63:3")) << service->output();
    // Initialized, recording, but not running: the camera sends nothing yet.
    EXPECT_FALSE(wait_until([&] { return !recorded().empty(); }, 1s));
    EXPECT_TRUE(accepted("request:50:2")) << service->output();
    EXPECT_TRUE(wait_until([&] { return recorded().size() >= 5; }, 30s)) << service->output();
    EXPECT_TRUE(accepted("request:53:4")) << service->output();
    EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")") ||
                reaches(R"("State": "RUNNINGSTATE_INITIALIZED")"))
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
