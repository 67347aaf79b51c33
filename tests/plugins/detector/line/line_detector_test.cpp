// The Line Detector: its description and defaults, the geometry of its
// choice as tables, frames drawn with OpenCV compared with python3-opencv's
// run of the same calls, the drawn picture, and the items and settings it
// cannot use.
#include "plugins/detector/line/line_detection.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/component_catalog.h"
#include "support/component/plugin_components.h"
#include "support/component/started_plugin.h"
#include "support/data/raw_video.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
namespace line = keldo::cmp::plg::detector::line;
using pbc::sensors::Sensor;
using Pixel = pbd::VideoCodecProperties;

constexpr double pi = 3.141592653589793;

struct Line_plugin : Started_plugin
{
    explicit Line_plugin(const Property_settings& values = {})
        : Started_plugin("detector_line", "under_test", values)
    {
    }
};

// A black frame with white lines of thickness 3.
std::string frame_with_lines(int width, int height, const std::vector<cv::Vec4i>& lines)
{
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
    for (const auto& l : lines)
        cv::line(image, cv::Point(l[0], l[1]), cv::Point(l[2], l[3]), cv::Scalar(255, 255, 255), 3,
                 cv::LINE_8);
    // A matrix allocated this way has no gaps between rows, so total() x 3 bytes, 921600 for 640 x
    // 480, are the whole picture and can be copied in one go.
    return std::string(reinterpret_cast<const char*>(image.data), image.total() * 3);
}

// Width and height go into the item's description and are not checked against the bytes. The test
// of unusable images relies on that to declare a size that the buffer does not match.
std::shared_ptr<pbc::BaseType> container_with(const std::vector<std::string>& frames, int width, int height)
{
    auto message = std::make_shared<pbc::BaseType>();
    for (const auto& bytes : frames)
    {
        auto* item = message->add_data();
        set_raw_video(*item, Pixel::PIX_FMT_BGR24, width, height);
        item->set_buffer(bytes);
    }
    return message;
}

// The segments keep the order in which the script printed them. choose_segment lets the later of
// two equal keys win, so sorting them could change the choice.
struct Reference
{
    std::vector<cv::Vec4i> segments;
    std::string blurred;
};

// python3-opencv's blur, Canny and HoughLinesP with the default settings.
Reference opencv_reference(const Temporary_folder& folder, const std::string& frame, int width, int height)
{
    const auto path = folder.path() / "frame.raw";
    write_text(path, frame);
    Reference reference;
    // The trailing 5 40 80 100 10 are the defaults of noise_reduction, edge_threshold,
    // line_threshold, min_line_length and max_line_gap. They are fixed here, so a plugin given
    // other values for these cannot be compared with this reference.
    for (const auto& text : command_output_lines(
             std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_OPENCV_LINES + " '" + path.string() + "' " +
             std::to_string(width) + " " + std::to_string(height) + " 5 40 80 100 10"))
    {
        std::istringstream in(text);
        cv::Vec4i s;
        in >> s[0] >> s[1] >> s[2] >> s[3];
        reference.segments.push_back(s);
    }
    // The smoothed frame is written by the command as a file next to its input, so it can be read
    // only once the command has run; the next call with the same folder uses the same names again.
    reference.blurred = file_text(path.string() + ".blurred");
    return reference;
}

std::vector<std::pair<std::string, double>> sensor_values(const pbc::BaseType& message)
{
    // A sensor without a double gets NaN, which equals nothing, itself included. Comparing two
    // such entries therefore fails instead of passing by accident.
    std::vector<std::pair<std::string, double>> values;
    for (const auto& s : message.sensors())
        values.emplace_back(s.name(), s.doublevalue_size() ? s.doublevalue(0) : std::nan(""));
    return values;
}

TEST(Line_detector, description_and_defaults)
{
    Line_plugin plugin;
    ASSERT_TRUE(plugin.started);
    const auto& info = plugin.component->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::detector::line::Line_detector");
    EXPECT_EQ(info.display_name().str(), "Line Detector");
    EXPECT_NE(info.description().str().find("The CPU Renderer component can produce such images."),
              std::string::npos);
    EXPECT_EQ(info.input_pipes().at("input").display_name().str(), "Input");
    EXPECT_EQ(info.input_pipes().at("input").description().str(),
              "Message containing orthographic top-down images.");
    EXPECT_EQ(info.output_pipes().at("output").description().str(),
              "Messages containing the video stream plus the calculated line bearing anddistance as sensor "
              "values.");
    EXPECT_EQ(info.processing_policy(), cmp::message_processing_policy::Concurrent);
    ASSERT_EQ(info.keywords().size(), 1u);
    EXPECT_EQ(info.keywords()[0].id(), "video");

    // Description_match::start compares just the beginning of each description, which is why
    // several texts here stop in mid-sentence.
    expect_property_rows(
        *plugin.component,
        {
            {"pixel_size", "Pixel Size", 1.0, "The amount of millimetres that one pixel covers."},
            {"roi", "Region Of Interest", std::string(),
             "The area that is scanned.\nThe region is set by entering"},
            {"noise_reduction", "Noise Reduction", std::uint32_t{5},
             "Smooths the image.\nMust be an odd positive value."},
            {"edge_threshold", "Edge Threshold", std::uint32_t{40},
             "The hysteresis threshold.\nFilters out noise"},
            {"line_threshold", "Line Threshold", std::uint32_t{80},
             "The threshold to detect a line.\nMinimum number"},
            {"min_line_length", "Minimum Line Length", std::uint32_t{100},
             "The minimum length that is detected as a line."},
            {"max_line_gap", "Maximum Line Gap", std::uint32_t{10},
             "The maximum allowable gap between two detected"},
            {"draw_detections", "Draw Detections", true,
             "Draws the detections over the video.\nPrimarily used"},
        },
        Description_match::start);

    expect_refuses_stored_values("detector_line",
                                 "keldo::cmp::plg: Component 'Line Detector' with ID "
                                 "'5c64d63a-062d-4b47-82bd-82e461962dbc' does not support construction from "
                                 "properties.");
}

TEST(Line_detector, regions_of_interest)
{
    // The text names two opposite corners in either order: 10 20 300 200 becomes x 10, y 20, width
    // 300 - 10 = 290 and height 200 - 20 = 180. Without exactly four numbers the middle third of
    // the rows is used, 480 / 3 = 160 rows from row 160 on, over the full width.
    const struct
    {
        const char* roi;
        int rows, cols;
        cv::Rect expected;
    } cases[] = {
        {"", 480, 640, {0, 160, 640, 160}},
        {"10 20 300 200", 480, 640, {10, 20, 290, 180}},
        {"300 200 10 20", 480, 640, {10, 20, 290, 180}},
        {"  10\t20 300  200 ", 480, 640, {10, 20, 290, 180}},
        {"10 20 300", 480, 640, {0, 160, 640, 160}},
        {"10 20 300 200 5", 480, 640, {0, 160, 640, 160}},
        {"10px 20 300 200", 480, 640, {10, 20, 290, 180}},
        {"", 1080, 1920, {0, 360, 1920, 360}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line::region_of_interest(c.roi, c.rows, c.cols), c.expected) << "'" << c.roi << "'";
    // The band is rows 160 to 319: the last row inside, the next one not.
    const auto band = line::region_of_interest("", 480, 640);
    EXPECT_TRUE(line::inside(band, 0, 319));
    EXPECT_FALSE(line::inside(band, 0, 320));
    EXPECT_FALSE(line::inside(band, 0, 159));
    // Numbers are read the way std::stoi does it: 10px above passes as 10 because reading stops at
    // the p, while x has no digits at its start and throws. A number too large for an int throws
    // as well. A wrong count falls back to the band, a bad token does not.
    EXPECT_THROW(line::region_of_interest("10 x 300 200", 480, 640), std::invalid_argument);
    EXPECT_THROW(line::region_of_interest("10 20 300 99999999999", 480, 640), std::out_of_range);
}

TEST(Line_detector, choice_of_the_nearest_segment)
{
    const struct
    {
        const char* name;
        int rows, cols;
        std::vector<cv::Vec4i> segments;
        // A segment counts when its line crosses the middle row and its own centre lies in the
        // band. The one from (330, 10) to (331, 150) would cross near x 331, but its centre is at
        // row 80, above the band's first row 160, and it is passed over.
        bool found;
        cv::Vec4i chosen;
        // The key is the distance in whole pixels between the image's middle column and the point
        // where the segment's line crosses the middle row. The slanted one runs 40 right over 100
        // down, so at row 240 it is at 300 + 40 x 40 / 100 = 316, and 320 - 316 = 4.
        std::uint64_t key;
        // The bearing is atan2(y1 - y2, x1 - x2) - pi / 2, so it depends on which end comes first:
        // the upright segment gives -pi with the upper end first and 0 with the ends swapped.
        double bearing;
    } cases[] = {
        {"vertical at x 330, upper end first",
         480,
         640,
         {{330, 200, 330, 280}},
         true,
         {330, 200, 330, 280},
         10,
         -pi},
        {"the same, ends swapped", 480, 640, {{330, 280, 330, 200}}, true, {330, 280, 330, 200}, 10, 0},
        {"equal keys: the later wins",
         480,
         640,
         {{330, 200, 330, 280}, {310, 200, 310, 280}},
         true,
         {310, 200, 310, 280},
         10,
         -pi},
        {"the nearest of three",
         480,
         640,
         {{400, 200, 400, 280}, {325, 200, 325, 280}, {100, 200, 100, 280}},
         true,
         {325, 200, 325, 280},
         5,
         -pi},
        {"horizontal never qualifies", 480, 640, {{0, 240, 639, 240}}, false, {}, 0, 0},
        {"centre outside the band, crossing inside", 480, 640, {{330, 10, 331, 150}}, false, {}, 0, 0},
        {"slanted: the extended line's crossing",
         480,
         640,
         {{300, 200, 340, 300}},
         true,
         {300, 200, 340, 300},
         4,
         std::atan2(-100.0, -40.0) - pi / 2},
        {"1920 x 1080 far right",
         1080,
         1920,
         {{1919, 300, 1900, 1000}},
         true,
         {1919, 300, 1900, 1000},
         952,
         std::atan2(-700.0, 19.0) - pi / 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto choice =
            line::choose_segment(c.segments, line::region_of_interest("", c.rows, c.cols), c.rows, c.cols);
        ASSERT_EQ(choice.nearest.has_value(), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(*choice.nearest, c.chosen);
        EXPECT_EQ(choice.key, c.key);
        EXPECT_DOUBLE_EQ(line::bearing_of(*choice.nearest), c.bearing);
    }
    // From row 300 to 540 the line moves 19 x 240 / 700 = 6.5 to the left of 1919; 1912.49 is cut
    // to 1912. That leaves the 952 of the last table row, 1912 - 960.
    EXPECT_EQ(line::crossing_x({1919, 300, 1900, 1000}, 540), 1912);
    EXPECT_EQ(line::crossing_x({0, 5, 100, 5}, 540), std::nullopt);
    // Products past 32 bits stay exact.
    EXPECT_EQ(line::crossing_x({2000000000, 0, 2000000001, 1000}, 500), 2000000000);
}

// The expected values are worked out with choose_segment and bearing_of from the script's
// segments, so this test checks the image processing; the rules of the choice itself are pinned by
// the table above.
TEST(Line_detector, frames_give_the_sensors_of_python_opencvs_segments)
{
    Temporary_folder folder;
    const struct
    {
        const char* name;
        int width, height;
        std::vector<cv::Vec4i> lines;
        double pixel_size;
    } cases[] = {
        {"vertical right of the centre", 640, 480, {{330, 150, 330, 330}}, 2.5},
        {"two lines, the nearer chosen", 640, 480, {{200, 100, 260, 400}, {350, 120, 340, 380}}, 1.0},
        {"far right of a 1920 x 1080 frame", 1920, 1080, {{1800, 300, 1850, 900}}, 1.0},
        {"only horizontal", 640, 480, {{50, 240, 600, 240}}, 1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string frame = frame_with_lines(c.width, c.height, c.lines);
        const auto reference = opencv_reference(folder, frame, c.width, c.height);
        ASSERT_EQ(reference.blurred.size(), frame.size());
        // Rows come before columns in region_of_interest and choose_segment, so the height goes
        // first here, unlike in frame_with_lines and container_with.
        const auto choice = line::choose_segment(
            reference.segments, line::region_of_interest("", c.height, c.width), c.height, c.width);

        Line_plugin plugin({{"draw_detections", false}, {"pixel_size", c.pixel_size}});
        ASSERT_TRUE(plugin.started);
        ASSERT_TRUE(plugin.receive(base_type_message(container_with({frame}, c.width, c.height))));
        ASSERT_EQ(plugin.outputs->on("output").size(), 1u);
        const auto& out = plugin.last();
        // Drawing off: the forwarded frame is the smoothed one.
        EXPECT_TRUE(out.data(0).buffer() == reference.blurred);
        // What is expected follows from the reference: where the script's segments give no choice,
        // as for a horizontal line, the message must carry no sensors at all instead of a zero
        // bearing and distance.
        if (!choice.nearest)
        {
            EXPECT_EQ(out.sensors_size(), 0);
            continue;
        }
        ASSERT_EQ(out.sensors_size(), 2);
        const Sensor& bearing = out.sensors(0);
        const Sensor& distance = out.sensors(1);
        EXPECT_EQ(bearing.name(), "Detection Bearing");
        EXPECT_EQ(bearing.data(), Sensor::DOUBLE);
        EXPECT_EQ(bearing.structure(), Sensor::SCALAR);
        EXPECT_EQ(bearing.dimension_size(), 1);
        EXPECT_EQ(bearing.dimension(0), 1);
        EXPECT_EQ(bearing.units().unitvalue(), pbc::units::Unit::Radian);
        EXPECT_DOUBLE_EQ(bearing.doublevalue(0), line::bearing_of(*choice.nearest));
        EXPECT_EQ(distance.name(), "Detection Distance");
        EXPECT_EQ(distance.units().unitvalue(), pbc::units::Unit::mm);
        // The key is in pixels and pixel_size in millimetres per pixel: a key of 10 at 2.5 is
        // reported as 25 mm.
        EXPECT_DOUBLE_EQ(distance.doublevalue(0), static_cast<double>(choice.key) * c.pixel_size);
    }
}

TEST(Line_detector, drawn_picture_shows_band_crossings_and_chosen_segment)
{
    Temporary_folder folder;
    const std::string frame = frame_with_lines(640, 480, {{330, 150, 330, 330}});
    const auto reference = opencv_reference(folder, frame, 640, 480);
    const auto choice =
        line::choose_segment(reference.segments, line::region_of_interest("", 480, 640), 480, 640);
    ASSERT_TRUE(choice.nearest);
    ASSERT_FALSE(choice.crossings.empty());

    // The plugin runs with its defaults, in which draw_detections is true. The reference uses the
    // same defaults, so its segments tell where to look in the picture.
    Line_plugin plugin;
    ASSERT_TRUE(plugin.receive(base_type_message(container_with({frame}, 640, 480))));
    const auto& out = plugin.last();
    ASSERT_EQ(out.sensors_size(), 2);
    const auto png = folder.path() / "drawn.png";
    cv::Mat drawn(480, 640, CV_8UC3, const_cast<char*>(out.data(0).buffer().data()));
    ASSERT_TRUE(cv::imwrite(png.string(), drawn));
    const cv::Mat read = cv::imread(png.string(), cv::IMREAD_COLOR);
    ASSERT_EQ(read.size(), cv::Size(640, 480));
    // cv::Mat::at wants the row first, so x and y are swapped here. Colours read as blue, green,
    // red: (0, 255, 255) is yellow and (255, 255, 0) cyan.
    const auto at = [&](int x, int y) { return read.at<cv::Vec3b>(y, x); };
    // The band's top and bottom edges in yellow, far from the line.
    EXPECT_EQ(at(100, 160), cv::Vec3b(0, 255, 255));
    EXPECT_EQ(at(100, 319), cv::Vec3b(0, 255, 255));
    // Edges elsewhere are grey-to-colour edge pixels: black or white only.
    EXPECT_EQ(at(100, 100), cv::Vec3b(0, 0, 0));
    // A crossing's circle in cyan, 10 px left of its centre.
    const cv::Point crossing = choice.crossings.back();
    EXPECT_EQ(at(crossing.x - 10, crossing.y), cv::Vec3b(255, 255, 0));
    // The chosen segment in blue, over the circles.
    const cv::Vec4i s = *choice.nearest;
    EXPECT_EQ(at((s[0] + s[2]) / 2, (s[1] + s[3]) / 2), cv::Vec3b(255, 0, 0));
}

TEST(Line_detector, items_without_a_usable_image_are_skipped_and_forwarded)
{
    Captured_log log(log::Severity::Warning);
    // One plugin serves all rows, so a skipped item must not keep it from handling the next
    // message. That is also why the output count is taken before each send.
    Line_plugin plugin;
    const std::string good = frame_with_lines(640, 480, {{330, 150, 330, 330}});
    const struct
    {
        const char* name;
        int width, height;
        std::string buffer;
    } cases[] = {
        {"buffer one byte short", 640, 480, good.substr(0, good.size() - 1)},
        {"width 0", 0, 480, good},
        {"height 0", 640, 0, good},
        {"tiny buffer", 640, 480, std::string(100, '\x7f')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto before = plugin.outputs->on("output").size();
        ASSERT_TRUE(plugin.receive(base_type_message(container_with({c.buffer}, c.width, c.height))));
        ASSERT_EQ(plugin.outputs->on("output").size(), before + 1);
        EXPECT_EQ(plugin.last().sensors_size(), 0);
        // The bytes must come back untouched although drawing is on. Comparing inside EXPECT_TRUE
        // keeps a failure from printing some 900000 bytes, as EXPECT_EQ would.
        EXPECT_TRUE(plugin.last().data(0).buffer() == c.buffer);
    }
    EXPECT_TRUE(log.mentions("Skipped an image of 640 x 480 pixels whose buffer holds 921599 bytes."));

    // Items without a buffer and messages without items go on unchanged; two
    // images give two pairs of sensors, in item order.
    auto message = container_with({good, good}, 640, 480);
    message->add_data()->set_dataid("no buffer");
    ASSERT_TRUE(plugin.receive(base_type_message(message)));
    const auto values = sensor_values(plugin.last());
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].first, "Detection Bearing");
    EXPECT_EQ(values[2].first, "Detection Bearing");
    // Equal images give equal distances; entries 1 and 3 are the distances because each image adds
    // its bearing first.
    EXPECT_EQ(values[1], values[3]);
    ASSERT_TRUE(plugin.receive(base_type_message(pbc::BaseType())));
}

TEST(Line_detector, bad_settings_and_messages_raise_and_forward_nothing)
{
    const std::string frame = frame_with_lines(640, 480, {{330, 150, 330, 330}});
    // The exception leaves processing; the host logs it and forwards nothing.
    const struct
    {
        const char* name;
        std::vector<std::pair<std::string, cmp::Property_value>> values;
        // The GNU standard library names stoi in the exception text for both roi rows, and OpenCV
        // appears in the text of a cv::Exception.
        const char* logged;
    } cases[] = {
        {"roi token not a number", {{"roi", std::string("10 x 300 200")}}, "stoi"},
        {"roi number out of range", {{"roi", std::string("10 20 300 99999999999")}}, "stoi"},
        {"noise_reduction 0", {{"noise_reduction", std::uint32_t{0}}}, "OpenCV"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Captured_log log(log::Severity::Error);
        Line_plugin plugin(c.values);
        // The plugin starts even with these values: the settings fail when a frame is processed,
        // so a wrong one shows itself with a message and not at start-up.
        ASSERT_TRUE(plugin.started);
        EXPECT_FALSE(plugin.receive(base_type_message(container_with({frame}, 640, 480))));
        EXPECT_EQ(plugin.outputs->count(), 0u);
        EXPECT_TRUE(log.mentions("Exception while processing an input message:"));
        EXPECT_TRUE(log.mentions(c.logged)) << ::testing::PrintToString(log.messages());
    }
    Captured_log log(log::Severity::Error);
    // Default settings here, so that the message's type is the sole cause of the failure.
    Line_plugin plugin;
    EXPECT_FALSE(plugin.receive(std::make_shared<Mistyped_base_type_message>()));
    EXPECT_EQ(plugin.outputs->count(), 0u);
    EXPECT_TRUE(log.mentions("Downcast failed."));
}

} // namespace
} // namespace keldo::test
