// A recording of raw RGB24 frames that carry tracked detections, replayed by
// the real service: File Reader -> Detection analyzer (drawing on) -> File
// Writer, driven over its ZeroMQ control socket; the written messages, read
// with python3-protobuf, carry the "Detection Length" sensor once the track
// has been seen often enough.
#include "keldo/cmp/detection/detection.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/data/raw_video.h"
#include "support/data/recording_files.h"
#include "support/service/built_client.h"
#include "support/service/recording_pipeline_test.h"
#include "support/service/replayed_chain.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbd = keldo::pb::container::v1::data;
namespace det = keldo::cmp::detection;

constexpr int frame_count = 8;
constexpr int width = 640, height = 480;

using Analyzer_chain_service = With_built_client<Recording_pipeline_test>;

// Black frames; track "4" moves right by 10 pixels a frame with a box 120
// wide, track "9" appears only in the first three frames.
void record_frames(const fs::path& directory)
{
    record_take(directory, frame_count,
                [](keldo::pb::container::v1::BaseType& message, int i)
                {
                    auto* item = message.add_data();
                    set_raw_video(*item, pbd::VideoCodecProperties::PIX_FMT_RGB24, width, height);
                    item->set_buffer(std::string(std::size_t(width) * height * 3, '\0'));
                    std::vector<det::Detection> detections{det::make_detection(
                        {{"classification", "car"}, {"tracking_id", "4"}}, 50 + 10 * i, 200, 120, 60)};
                    if (i < 3)
                        detections.push_back(det::make_detection({{"tracking_id", "9"}}, 400, 50, 30, 30));
                    det::add_regions_of_interest(message, detections);
                });
}

TEST_F(Analyzer_chain_service, lengths_of_the_tracked_detections_are_recorded)
{
    const fs::path in_root = folder_.path() / "in";
    const fs::path out_root = folder_.path() / "out";
    fs::create_directories(out_root);
    record_frames(in_root / "take");

    const std::string settings = replayed_chain_settings(
        in_root, out_root, "20",
        {{"analyzer", "keldo::cmp::plg::detector::analyzer::Detection_analyzer",
          property("draw_detections", "1") + property("pixel_size", "0.5")}});
    const fs::path written =
        record(settings, "analyzer_chain", out_root, frame_count, std::chrono::seconds(60));
    ASSERT_FALSE(written.empty());

    const auto lines =
        command_output_lines(std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_RECORDED_DETECTIONS + " " +
                             KELDO_TEST_PROTOC + " " + KELDO_TEST_PROTO_ROOT + " '" + written.string() + "'");
    ASSERT_GE(lines.size(), std::size_t(frame_count));
    for (int i = 0; i < frame_count; ++i)
    {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].rfind("PIX_FMT_RGB24 640x480 921600 | Regions of Interest", 0), 0u);
        // The sixth sighting of track 4 is the first measured: 120 px of 0.5 mm.
        if (i < 5)
            EXPECT_EQ(lines[i].find("Detection Length"), std::string::npos);
        else
            EXPECT_NE(lines[i].find(" | Detection Length=60.0 [tracking_id=4]"), std::string::npos);
    }
}

} // namespace
} // namespace keldo::test
