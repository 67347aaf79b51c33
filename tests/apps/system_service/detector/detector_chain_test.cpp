// A recording of raw RGB24 frames replayed by the real service: File Reader
// -> Line Detector -> Object detector (tiny model, drawing on) -> File
// Writer, driven over its ZeroMQ control socket; the written messages, read
// with python3-protobuf, carry the line's bearing and distance and the
// regions-of-interest sensor.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "plugins/detector/object/tiny_model.h"

#include "support/command_output.h"
#include "support/recording_pipeline_test.h"
#include "support/pipeline_text.h"
#include "support/raw_video.h"
#include "support/recording_files.h"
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

class Detector_chain_service : public Recording_pipeline_test
{
  protected:
    Detector_chain_service()
        : Recording_pipeline_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }
};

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
        item->set_buffer(frame(i));
        node->write(std::make_shared<keldo::msg::container::v1::Base_type_safe>(message));
    }
}

TEST_F(Detector_chain_service, detections_of_both_detectors_are_recorded)
{
    const fs::path in_root = folder_.path() / "in";
    const fs::path out_root = folder_.path() / "out";
    const fs::path model = folder_.path() / "model";
    fs::create_directories(out_root);
    write_tiny_model(model);
    record_frames(in_root / "take");

    const std::string location = "keldo::cmp::plg::diskio::recording_location::Recording_location";
    const std::string settings =
        component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "20")) +
        component(2, "in_location", location, property("recording_location_directory", in_root.string())) +
        component(3, "reader", "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader",
                  property("filename_stem", "cam") + property("recording_directory", "take") +
                      property("loop", "0")) +
        component(4, "lines", "keldo::cmp::plg::detector::line::Line_detector",
                  property("draw_detections", "0") + property("pixel_size", "2")) +
        component(5, "objects", "keldo::cmp::plg::detector::object::Object_detector_plugin",
                  property("dir", model.string()) + property("draw_detections", "1")) +
        component(6, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                  property("filename_stem", "out")) +
        component(7, "out_location", location,
                  property("recording_location_directory", out_root.string()) +
                      property("maximum_disk_usage_fraction", "1")) +
        connection(2, "file_reader_output", 3, "recording_location_input") +
        connection(1, "output", 3, "clock_input") + connection(3, "output", 4, "input") +
        connection(4, "output", 5, "input") + connection(5, "output", 6, "input") +
        connection(6, "recording_location_output", 7, "file_writer_input");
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
