// The camera model in the real service, fed by the File Reader with a
// recording of PTZ button commands: the File Writer records one absolute PTZ
// command per 200 ms period whose yaw follows the buttons.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/service/built_client.h"
#include "support/service/replayed_chain.h"
#include "support/service/replayed_stage_test.h"
#include "support/service/service_process.h"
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

const std::string camera_model_type = "keldo::cmp::plg::camera::model::Camera_model";
constexpr double pi = 3.141592653589793;

using Camera_model_service = With_built_client<Replayed_stage_test>;

TEST_F(Camera_model_service, publishes_once_a_period_and_follows_the_buttons)
{
    const fs::path input_root = folder_.path() / "in";
    const fs::path output_root = folder_.path() / "out";
    fs::create_directories(output_root);
    write_take(
        input_root / "take", "buttons", 2,
        [](int)
        {
            keldo::cmp::builtin::Base_type_builder builder("0");
            builder.set_source_id("joystick");
            auto* command = builder.container()->add_commands();
            command->set_mytype(pbm::Command::PTZ);
            command->MutableExtension(pbm::PTZ::ptzCommand)->add_buttonidpressed("NEXT_VIEWPOINT");
            return builder.take_container();
        },
        std::chrono::milliseconds(2));

    const std::string settings = replayed_stage_settings(
        input_root, "buttons", property("loop", "0") + property("interval_duration", "0.5"),
        {"model", camera_model_type, property("frequency", "5"), "in", "out"}, "ptz", output_root);
    fs::path directory;
    ASSERT_NO_FATAL_FAILURE(
        replay(settings, "camera_model", output_root, "ptz", 52, std::chrono::seconds(90), directory));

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
