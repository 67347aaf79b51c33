// The Detection analyzer as the service loads it: its description and
// properties, the settings reaching the measurement, the drawn frame (pixels
// and a PNG), and the messages it forwards unchanged or refuses.
#include "analyzer_plugin.h"

#include "keldo/cmp/detection/drawing/detection_drawing.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include "support/captured_log.h"
#include "support/component/component_catalog.h"
#include "support/temporary_folder.h"

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
namespace det = keldo::cmp::detection;
using pbc::sensors::Sensor;
using Pixel = pbd::VideoCodecProperties;

TEST(Detection_analyzer, description_defaults_and_refused_values)
{
    Analyzer_plugin plugin;
    ASSERT_TRUE(plugin.started);
    const auto& info = plugin.component->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::detector::analyzer::Detection_analyzer");
    EXPECT_EQ(info.display_name().str(), "Detection analyzer");
    EXPECT_EQ(info.description().str(), "Detection analyzer component.");
    EXPECT_EQ(info.input_pipes().at("input").description().str(), "input");
    EXPECT_EQ(info.output_pipes().at("output").display_name().str(), "output");
    EXPECT_EQ(info.processing_policy(), cmp::message_processing_policy::Exclusive);
    ASSERT_EQ(info.keywords().size(), 1u);
    EXPECT_EQ(info.keywords()[0].id(), "video");

    // The type of a default counts as well as its value: std::uint32_t{6} and std::string() are
    // spelled out because a bare 6 or "" would put an int or a character pointer into the row.
    const std::vector<Property_row> properties = {
        {"pixel_size", "Pixel size", 1.0, "The size of one pixel in mm."},
        {"draw_detections", "Draw detections", false, "Draw detections to the output."},
        {"file", "Setup file", std::string(), "The setup file's URL."},
        {"queue_size", "Minimum number of detections", std::uint32_t{6},
         "Sets the minimum number of detections."},
        {"compensation", "Directional compensation", true,
         "Enables directional compensation for length measurement."},
        {"max_angle", "Maximum angle", std::uint32_t{78},
         "Sets the maximum angle for directional compensation in degrees."},
    };
    expect_property_rows(*plugin.component, properties);

    expect_refuses_stored_values("detection_analyzer",
                                 "keldo::cmp::plg: Component 'Detection analyzer' with ID "
                                 "'879c90de-1524-4b87-8ddd-45c8e319deb1' does not support construction from "
                                 "properties.");
}

// The settings as the component takes them from its properties: a track
// moving by (dx, dy) per message; the sensor values of every message.
TEST(Detection_analyzer, settings_reach_the_measurement)
{
    // Each row sends as many messages as lengths has entries, and entry k holds the values
    // expected after message k; an empty entry means no length yet. With the defaults a track
    // needs six boxes. At 45 degrees the compensated value is 100 / cos 45 = 141.42, and with
    // pixel_size 2.5 the plain one is 100 x 2.5 = 250.
    const struct
    {
        const char* name;
        std::vector<std::pair<std::string, cmp::Property_value>> values;
        std::int32_t dx, dy, width;
        std::vector<std::vector<double>> lengths;
    } cases[] = {
        {"defaults, moving right: the sixth measures", {}, 10, 0, 100, {{}, {}, {}, {}, {}, {100.0}}},
        {"45 degrees compensated", {}, 10, 10, 100, {{}, {}, {}, {}, {}, {100.0 / std::cos(M_PI / 4)}}},
        {"45 degrees above max_angle 40",
         {{"max_angle", std::uint32_t{40}}},
         10,
         10,
         100,
         {{}, {}, {}, {}, {}, {100.0}}},
        {"compensation off", {{"compensation", false}}, 10, 10, 100, {{}, {}, {}, {}, {}, {100.0}}},
        {"pixel size 2.5, queue size 2",
         {{"pixel_size", 2.5}, {"queue_size", std::uint32_t{2}}},
         10,
         0,
         100,
         {{}, {250.0}, {250.0}}},
        {"queue size 1 measures at once",
         {{"queue_size", std::uint32_t{1}}},
         10,
         10,
         100,
         {{100.0}, {100.0}}},
        {"width 0 measures nothing", {{"queue_size", std::uint32_t{1}}}, 10, 0, 0, {{}, {}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Analyzer_plugin plugin(c.values);
        ASSERT_TRUE(plugin.started);
        for (std::size_t k = 0; k < c.lengths.size(); ++k)
        {
            // The index is made signed so that c.dx * i is worked out in the signed type that
            // tracked_box takes. With dx 10 the box stands at x 10, 20, 30 and so on, under the
            // one id that makes the boxes a single track.
            const auto i = std::int32_t(k);
            ASSERT_TRUE(plugin.receive(
                detection_message({tracked_box("7", 10 + c.dx * i, 100 + c.dy * i, c.width)})));
            const auto lengths = lengths_of(plugin.last());
            // This has to stop the test on a mismatch, because the loop below indexes the expected
            // values with the actual count.
            ASSERT_EQ(lengths.size(), c.lengths[k].size()) << "message " << k;
            for (std::size_t j = 0; j < lengths.size(); ++j)
                EXPECT_NEAR(lengths[j], c.lengths[k][j], 1e-9);
        }
    }
}

// Track 99 has width 0 and yields no value, so the sensor holds two entries for three boxes. They
// come out as 3 and then 12, as in the message; ids sorted as text would put 12 first.
TEST(Detection_analyzer, length_sensor_carries_every_tracked_length)
{
    Analyzer_plugin plugin({{"queue_size", std::uint32_t{2}}});
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(plugin.receive(
            detection_message({tracked_box("3", 10 + k, 10, 50), tracked_box("12", 300 + k, 200, 80),
                               tracked_box("99", 5, 5, 0)})));
    const auto& out = plugin.last();
    ASSERT_EQ(out.sensors_size(), 2);
    // Sensor 0 is the regions-of-interest sensor the message came with; the analyzer appends its
    // own behind it.
    const Sensor& sensor = out.sensors(1);
    EXPECT_EQ(sensor.name(), "Detection Length");
    EXPECT_EQ(sensor.structure(), Sensor::VECTOR);
    EXPECT_EQ(sensor.data(), Sensor::DOUBLE);
    EXPECT_EQ(sensor.units().unitvalue(), pbc::units::Unit::mm);
    ASSERT_EQ(sensor.dimension_size(), 1);
    EXPECT_EQ(sensor.dimension(0), 2);
    ASSERT_EQ(sensor.metadatadimension_size(), 1);
    // One metadata string goes with each value, so both dimensions must equal the number of
    // lengths, and entry i of the metadata names the track of value i.
    EXPECT_EQ(sensor.metadatadimension(0), 2);
    EXPECT_EQ(lengths_of(out), (std::vector<double>{50.0, 80.0}));
    ASSERT_EQ(sensor.metadata_size(), 2);
    EXPECT_EQ(sensor.metadata(0), "tracking_id=3");
    EXPECT_EQ(sensor.metadata(1), "tracking_id=12");
}

TEST(Detection_analyzer, drawn_segment_and_label_in_the_track_colour)
{
    Temporary_folder folder;
    // Moving at 45 degrees with the cap at 40: length 100, segment still at 45.
    Analyzer_plugin plugin({{"draw_detections", true}, {"max_angle", std::uint32_t{40}}});
    ASSERT_TRUE(plugin.started);
    const std::int32_t x = 250, y = 150, w = 100, h = 40;
    // k runs down so that the sixth and last box lands exactly on (x, y): the boxes start at (200,
    // 100) and end at (250, 150). Six is the default queue_size, so only the last message has a
    // length to draw.
    for (std::int32_t k = 5; k >= 0; --k)
        ASSERT_TRUE(plugin.receive(detection_message({tracked_box("7", x - 10 * k, y - 10 * k, w, h)}, 640,
                                                     480, Pixel::PIX_FMT_RGB24)));
    const auto& out = plugin.last();
    ASSERT_EQ(lengths_of(out), (std::vector<double>{100.0}));

    const auto png = folder.path() / "drawn.png";
    // The matrix only points at the bytes of the message and copies nothing, so the plugin's last
    // message must live until the picture is written. The cast is needed because the constructor
    // takes a plain void pointer; imwrite just reads.
    cv::Mat drawn(480, 640, CV_8UC3, const_cast<char*>(out.data(0).buffer().data()));
    // PNG is lossless, so the colours can be compared exactly. The frame is RGB24 while OpenCV
    // assumes BGR, but writing and reading assume the same order and the bytes come back as they
    // were.
    ASSERT_TRUE(cv::imwrite(png.string(), drawn));
    const cv::Mat read = cv::imread(png.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(read.size(), cv::Size(640, 480));
    const auto at = [&](int px, int py) { return read.at<cv::Vec3b>(py, px); };
    const cv::Scalar& track = det::drawing::colour_of("7");
    const cv::Vec3b colour{static_cast<std::uint8_t>(track[0]), static_cast<std::uint8_t>(track[1]),
                           static_cast<std::uint8_t>(track[2])};
    ASSERT_NE(colour, cv::Vec3b(0, 0, 0));
    // From (x + w - 100 cos 45, y + h - 100 sin 45) to (x + w, y + h).
    const int x1 = int(x + w - 100 * std::cos(M_PI / 4)), y1 = int(y + h - 100 * std::sin(M_PI / 4));
    EXPECT_EQ(at(x + w, y + h), colour);
    // x1 is 350 - 70.71, cut to 279, and y1 is 190 - 70.71, cut to 119. The middle checked next is
    // then (314, 154), which lies 35 pixels along both axes from that end.
    EXPECT_EQ(at(x1, y1), colour);
    EXPECT_EQ(at((x1 + x + w) / 2, (y1 + y + h) / 2), colour);
    // Off the segment, below it: still black.
    EXPECT_EQ(at(x + w - 20, y + h), cv::Vec3b(0, 0, 0));
    // The label's background above the first end point, with black text in it.
    bool text = false;
    int background = 0;
    // The window is 12 rows by 39 columns, 468 pixels from (280, 105) to (318, 116). More than 100
    // in the track colour shows a filled background, and one black pixel is enough to count as
    // text.
    for (int py = y1 - 14; py < y1 - 2; ++py)
        for (int px = x1 + 1; px < x1 + 40; ++px)
        {
            text = text || at(px, py) == cv::Vec3b(0, 0, 0);
            background += at(px, py) == colour;
        }
    EXPECT_TRUE(text);
    EXPECT_GT(background, 100);
}

// Two plugins get equal messages, one drawing and one not, so that a refusal can be put down to
// drawing and not to measuring.
TEST(Detection_analyzer, frames_it_cannot_draw_on_are_dropped_once_lengths_exist)
{
    const auto h264 = [](std::int32_t x)
    {
        auto message = detection_message({tracked_box("7", x, 100)});
        set_video(*message->mutable_data(0), pbd::MediaCodecProperties::CODEC_ID_H264, Pixel::PIX_FMT_YUV420P,
                  640, 480);
        message->mutable_data(0)->set_buffer(std::string(900, '\x01'));
        return message;
    };
    const auto short_frame = [](std::int32_t x)
    {
        auto message = detection_message({tracked_box("7", x, 100)});
        // One byte less than 640 x 480 x 3 = 921600, which gives the 921599 of the logged text.
        message->mutable_data(0)->mutable_buffer()->resize(640 * 480 * 3 - 1);
        return message;
    };
    const auto not_video = [](std::int32_t x)
    {
        auto message = detection_message({tracked_box("7", x, 100)});
        message->mutable_data(0)->mutable_metadata()->mutable_codec()->set_mediacodec(pbd::Codec::AUDIO);
        return message;
    };
    const struct
    {
        const char* name;
        std::function<std::shared_ptr<pbc::BaseType>(std::int32_t)> make;
        const char* logged;
    } cases[] = {
        {"H.264 access unit", h264, "\"analyzer\": Only BGR/RGB24 is supported when drawing detections."},
        {"not video", not_video, "\"analyzer\": Only BGR/RGB24 is supported when drawing detections."},
        {"buffer one byte short", short_frame,
         "\"analyzer\": The frame buffer of 921599 bytes does not hold a 640 x 480 RGB/BGR24 picture; "
         "detections are not drawn."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Captured_log log(log::Severity::Error);
        Analyzer_plugin drawing({{"draw_detections", true}});
        Analyzer_plugin plain;
        // Without a length nothing is checked and the message goes on.
        for (std::int32_t k = 0; k < 5; ++k)
        {
            ASSERT_TRUE(drawing.receive(c.make(10 * k)));
            ASSERT_TRUE(plain.receive(c.make(10 * k)));
        }
        EXPECT_EQ(drawing.forwarded(), 5u);
        EXPECT_TRUE(log.messages().empty()) << ::testing::PrintToString(log.messages());
        // The sixth box completes the track's queue, a length exists, and drawing refuses the
        // frame. receive turns false and the count stays at 5, so the message is dropped as a
        // whole and not sent on without its picture.
        EXPECT_FALSE(drawing.receive(c.make(50)));
        EXPECT_EQ(drawing.forwarded(), 5u);
        EXPECT_TRUE(log.contains(c.logged)) << ::testing::PrintToString(log.messages());
        // Drawing off: the same message is measured and forwarded.
        ASSERT_TRUE(plain.receive(c.make(50)));
        EXPECT_EQ(lengths_of(plain.last()), (std::vector<double>{100.0}));
    }
}

TEST(Detection_analyzer, messages_without_data_pass_and_missing_tracks_restart)
{
    Analyzer_plugin plugin;
    for (std::int32_t k = 0; k < 3; ++k)
        ASSERT_TRUE(plugin.receive(detection_message({tracked_box("7", 10 * k, 100)})));
    // No Data item: forwarded as it came, the track keeps its three boxes.
    auto bare = std::make_shared<pbc::BaseType>();
    bare->set_sourceid("bare");
    // The box at x 500 would upset the count: were it added to track 7, the fifth box sent below
    // would already be the sixth and give a length.
    det::add_regions_of_interest(*bare, {tracked_box("7", 500, 100)});
    const std::string before = bare->SerializeAsString();
    ASSERT_TRUE(plugin.receive(bare));
    EXPECT_EQ(plugin.last().SerializeAsString(), before);
    for (std::int32_t k = 3; k < 5; ++k)
        ASSERT_TRUE(plugin.receive(detection_message({tracked_box("7", 10 * k, 100)})));
    EXPECT_TRUE(lengths_of(plugin.last()).empty());
    ASSERT_TRUE(plugin.receive(detection_message({tracked_box("7", 50, 100)})));
    EXPECT_EQ(lengths_of(plugin.last()), (std::vector<double>{100.0}));

    // A frame without the track ends it: counting starts again from one.
    ASSERT_TRUE(plugin.receive(detection_message({tracked_box("8", 0, 0)})));
    // The message with track 8 alone has discarded the six boxes of track 7, so five new ones give
    // nothing and the sixth, sent after the loop, measures again.
    for (std::int32_t k = 0; k < 5; ++k)
    {
        ASSERT_TRUE(plugin.receive(detection_message({tracked_box("7", 10 * k, 100)})));
        EXPECT_TRUE(lengths_of(plugin.last()).empty()) << k;
    }
    ASSERT_TRUE(plugin.receive(detection_message({tracked_box("7", 50, 100)})));
    EXPECT_EQ(lengths_of(plugin.last()).size(), 1u);

    // Sensors that are not regions of interest are passed over.
    auto other = detection_message({tracked_box("7", 60, 100)});
    auto* sensor = other->add_sensors();
    sensor->set_name("Speed");
    sensor->add_doublevalue(3.0);
    ASSERT_TRUE(plugin.receive(other));
    // The track goes on, so there is one length; lengths_of looks for the sensor's name, so the
    // 3.0 of Speed is not taken for it.
    EXPECT_EQ(lengths_of(plugin.last()).size(), 1u);

    Captured_log log(log::Severity::Error);
    EXPECT_FALSE(plugin.component->receive("input", std::make_shared<Mistyped_base_type_message>(),
                                           cmp::Delivery_record{"upstream"}));
    EXPECT_TRUE(log.mentions("Downcast failed."));
}

} // namespace
} // namespace keldo::test
