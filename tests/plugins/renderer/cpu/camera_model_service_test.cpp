// The camera model in the real service, fed by the File Reader with a
// recording of PTZ button commands: the File Writer records one absolute PTZ
// command per 200 ms period whose yaw follows the buttons.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "support/controlled_service_test.h"
#include "support/pipeline_text.h"
#include "support/recording_files.h"
#include "support/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

namespace
{
using namespace keldo;
using namespace keldo::test;
namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
namespace pbm = keldo::pb::container::v1::commands;

const std::string location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";
const std::string reader_type = "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader";
const std::string writer_type = "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
const std::string camera_model_type = "keldo::cmp::plg::camera::model::Camera_model";
constexpr double pi = 3.141592653589793;

class Camera_model_service : public Controlled_service_test
{
  protected:
    Camera_model_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }
};

TEST_F(Camera_model_service, publishes_once_a_period_and_follows_the_buttons)
{
    const fs::path input_root = folder_.path() / "in";
    const fs::path output_root = folder_.path() / "out";
    fs::create_directories(input_root / "take");
    fs::create_directories(output_root);
    {
        auto node =
            std::make_shared<keldo::msg::container::v1::Recording_location_writer_node<std::nullptr_t>>("buttons");
        using keldo::util::rec::Recording_message;
        node->on_recording_message(
            std::make_shared<Recording_message>(Recording_message::Directory_created, input_root / "take"));
        node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
        for (int i = 0; i < 2; ++i)
        {
            keldo::cmp::builtin::Base_type_builder builder("0");
            builder.set_source_id("joystick");
            auto* command = builder.container()->add_commands();
            command->set_mytype(pbm::Command::PTZ);
            command->MutableExtension(pbm::PTZ::ptzCommand)->add_buttonidpressed("NEXT_VIEWPOINT");
            node->write(std::make_shared<keldo::msg::container::v1::Base_type_safe>(builder.take_container()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    const fs::path file = folder_.path() / "camera_model.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(
            component(1, "source", location_type, property("recording_location_directory", input_root.string())) +
            component(2, "reader", reader_type,
                      property("filename_stem", "buttons") + property("recording_directory", "take") + property("loop", "0") +
                          property("interval_duration", "0.5")) +
            component(3, "model", camera_model_type, property("frequency", "5")) +
            component(4, "writer", writer_type, property("filename_stem", "ptz")) +
            component(5, "target", location_type,
                      property("recording_location_directory", output_root.string()) +
                          property("maximum_disk_usage_fraction", "1")) +
            connection(1, "file_reader_output", 2, "recording_location_input") +
            connection(2, "output", 3, "in") + connection(3, "out", 4, "input") +
            connection(4, "recording_location_output", 5, "file_writer_input"))),
        file));
    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])")) << service->output();
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    EXPECT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])"));
    EXPECT_TRUE(contains(client({"request:63:3"})[0], R"("errors": [])"));
    fs::path directory;
    EXPECT_TRUE(wait_until(
        [&]
        {
            for (const auto& found : subfolders(output_root))
                directory = found;
            return !directory.empty() && data_records(directory / "ptz.dat").size() >= 52;
        },
        std::chrono::seconds(90)))
        << service->output();
    client({"request:64:4", "request:53:5"});
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    std::vector<std::uint64_t> stamps;
    std::vector<double> yaws;
    for (const auto& record : data_records(directory / "ptz.dat"))
    {
        pbc::BaseType message;
        ASSERT_TRUE(message.ParseFromString(record.payload));
        ASSERT_EQ(message.commands_size(), 1);
        const auto& ptz = message.commands(0).GetExtension(pbm::PTZ::ptzCommand);
        ASSERT_EQ(ptz.orientation_size(), 2);
        EXPECT_EQ(ptz.orientation(0).offset(), pbm::Orientation::ABSOLUTE_OFFSET);
        EXPECT_EQ(ptz.orientation(0).units().unitvalue(), pbc::units::Unit::Radian);
        yaws.push_back(ptz.orientation(0).quantity());
        for (const auto& c : message.coordinates())
            if (c.HasExtension(pbc::coordinates::Time::coordinate))
                stamps.push_back(c.GetExtension(pbc::coordinates::Time::coordinate).stamp());
    }
    ASSERT_GE(stamps.size(), 51u);
    // Microseconds: the mean period over 50 periods, within 20 ms of 200 ms.
    const double mean = static_cast<double>(stamps[50] - stamps[0]) / 50.0 / 1000.0;
    EXPECT_NEAR(mean, 200.0, 20.0);
    // The yaw steps from viewpoint to viewpoint, never back.
    for (std::size_t i = 1; i < yaws.size(); ++i)
        EXPECT_GE(yaws[i], yaws[i - 1] - 1e-12) << i;
    EXPECT_NEAR(yaws.back(), pi / 2, 1e-12);
}

} // namespace
