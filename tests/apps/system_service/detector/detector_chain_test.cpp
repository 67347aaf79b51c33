// A recording of raw RGB24 frames replayed by the real service: File Reader
// -> Line Detector -> Object detector (tiny model, drawing on) -> File
// Writer, driven over its ZeroMQ control socket; the written messages, read
// with python3-protobuf, carry the line's bearing and distance and the
// regions-of-interest sensor.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "plugins/detector/object/tiny_model.h"

#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/data/raw_video.h"
#include "support/data/recording_files.h"
#include "support/service/built_client.h"
#include "support/service/recording_pipeline_test.h"
#include "support/service/replayed_chain.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbd = keldo::pb::container::v1::data;

constexpr int frame_count = 4;
constexpr int width = 640, height = 480;

using Detector_chain_service = With_built_client<Recording_pipeline_test>;

// Red squares for the network and a white vertical line right of the centre
// for the Line Detector.
std::string frame(int index)
{
    std::string rgb = red_squares(width, height, {{40 + 40 * index, 40, 80}});
    for (int y = 150; y < 330; ++y)
        for (int x = 329; x <= 331; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(std::size_t(y) * width + x) * 3 + c] = char(255);
    return rgb;
}

void record_frames(const fs::path& directory)
{
    record_take(directory, frame_count,
                [](keldo::pb::container::v1::BaseType& message, int i)
                {
                    auto* item = message.add_data();
                    set_raw_video(*item, pbd::VideoCodecProperties::PIX_FMT_RGB24, width, height);
                    item->set_buffer(frame(i));
                });
}

TEST_F(Detector_chain_service, detections_of_both_detectors_are_recorded)
{
    const fs::path in_root = folder_.path() / "in";
    const fs::path out_root = folder_.path() / "out";
    const fs::path model = folder_.path() / "model";
    fs::create_directories(out_root);
    write_tiny_model(model);
    record_frames(in_root / "take");

    const std::string settings = replayed_chain_settings(
        in_root, out_root, "20",
        {{"lines", "keldo::cmp::plg::detector::line::Line_detector",
          property("draw_detections", "0") + property("pixel_size", "2")},
         {"objects", "keldo::cmp::plg::detector::object::Object_detector_plugin",
          property("dir", model.string()) + property("draw_detections", "1")}});
    const fs::path written = record(settings, "detector_chain", out_root, frame_count, std::chrono::seconds(60));
    ASSERT_FALSE(written.empty());

    const auto lines =
        command_output_lines(std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_RECORDED_DETECTIONS + " " +
                             KELDO_TEST_PROTOC + " " + KELDO_TEST_PROTO_ROOT + " '" + written.string() + "'");
    ASSERT_GE(lines.size(), std::size_t(frame_count));
    for (int i = 0; i < frame_count; ++i)
    {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].rfind("PIX_FMT_RGB24 640x480 921600 | ", 0), 0u);
        EXPECT_NE(lines[i].find(" | Detection Bearing="), std::string::npos);
        EXPECT_NE(lines[i].find(" | Detection Distance="), std::string::npos);
        EXPECT_NE(lines[i].find(" | Regions of Interest: top-left x,y, bottom-right x,y="),
                  std::string::npos);
    }
}

} // namespace
} // namespace keldo::test
