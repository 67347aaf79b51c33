// A recording of raw RGB24 frames that carry tracked detections, replayed by
// the real service: File Reader -> Detection analyzer (drawing on) -> File
// Writer, driven over its ZeroMQ control socket; the written messages, read
// with python3-protobuf, carry the "Detection Length" sensor once the track
// has been seen often enough.
#include "keldo/cmp/detection/detection.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "support/command_output.h"
#include "support/pipeline_text.h"
#include "support/raw_video.h"
#include "support/recording_files.h"
#include "support/recording_pipeline_test.h"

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

class Analyzer_chain_service : public Recording_pipeline_test
{
  protected:
    Analyzer_chain_service()
        : Recording_pipeline_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }
};

// Black frames; track "4" moves right by 10 pixels a frame with a box 120
// wide, track "9" appears only in the first three frames.
void record_frames(const fs::path& directory)
{
    fs::create_directories(directory);
    auto node =
        std::make_shared<keldo::msg::container::v1::Recording_location_writer_node<std::nullptr_t>>("cam");
    using keldo::util::rec::Recording_message;
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, directory));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
    for (int i = 0; i < frame_count; ++i)
    {
        auto message = stamped_message("cam", 1000 + std::uint64_t(i) * 40000);
        auto* item = message->add_data();
        set_raw_video(*item, pbd::VideoCodecProperties::PIX_FMT_RGB24, width, height);
        item->set_buffer(std::string(std::size_t(width) * height * 3, '\0'));
        std::vector<det::Detection> detections{det::make_detection(
            {{"classification", "car"}, {"tracking_id", "4"}}, 50 + 10 * i, 200, 120, 60)};
        if (i < 3)
            detections.push_back(det::make_detection({{"tracking_id", "9"}}, 400, 50, 30, 30));
        det::add_regions_of_interest(*message, detections);
        node->write(std::make_shared<keldo::msg::container::v1::Base_type_safe>(message));
    }
}

TEST_F(Analyzer_chain_service, lengths_of_the_tracked_detections_are_recorded)
{
    const fs::path in_root = folder_.path() / "in";
    const fs::path out_root = folder_.path() / "out";
    fs::create_directories(out_root);
    record_frames(in_root / "take");

    const std::string location = "keldo::cmp::plg::diskio::recording_location::Recording_location";
    const std::string settings =
        component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "20")) +
        component(2, "in_location", location, property("recording_location_directory", in_root.string())) +
        component(3, "reader", "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader",
                  property("filename_stem", "cam") + property("recording_directory", "take") +
                      property("loop", "0")) +
        component(4, "analyzer", "keldo::cmp::plg::detector::analyzer::Detection_analyzer",
                  property("draw_detections", "1") + property("pixel_size", "0.5")) +
        component(5, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                  property("filename_stem", "out")) +
        component(6, "out_location", location,
                  property("recording_location_directory", out_root.string()) +
                      property("maximum_disk_usage_fraction", "1")) +
        connection(2, "file_reader_output", 3, "recording_location_input") +
        connection(1, "output", 3, "clock_input") + connection(3, "output", 4, "input") +
        connection(4, "output", 5, "input") +
        connection(5, "recording_location_output", 6, "file_writer_input");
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
