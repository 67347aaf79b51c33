// Tracked detections measured message by message: synthetic sequences written
// as regions-of-interest sensors and read back, the directional compensation
// and its cap, the measuring segment, projection mode through a point mapper,
// and the "Detection Length" sensor.
#include "keldo/cmp/detection/length_measurement.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace det = keldo::cmp::detection;
using pbc::sensors::Sensor;

det::Detection box(const std::string& id, std::int32_t x, std::int32_t y, std::int32_t width = 100,
                   std::int32_t height = 40)
{
    return det::make_detection({{"classification", "car"}, {"tracking_id", id}, {"certainty", "90"}}, x, y,
                               width, height);
}

// Six messages of one track whose box moves by (step_x, step_y) each time.
std::vector<std::vector<det::Detection>> moving(std::int32_t step_x, std::int32_t step_y,
                                                std::int32_t width = 100, std::int32_t count = 6)
{
    std::vector<std::vector<det::Detection>> messages;
    for (std::int32_t k = 0; k < count; ++k)
        messages.push_back({box("7", 10 + step_x * k, 200 + step_y * k, width)});
    return messages;
}

struct Segment
{
    std::int32_t x1, y1, x2, y2;
};

struct Sequence_case
{
    const char* name;
    det::Measurement_settings settings;
    std::vector<std::vector<det::Detection>> messages;
    // The length texts of each message's sensor (none: no sensor).
    std::vector<std::vector<std::string>> lengths;
    // The segment of the last measurement, when the case checks it.
    bool check_segment = false;
    Segment segment{};
};

det::Measurement_settings with(std::uint32_t queue_size, bool compensation = true,
                               std::uint32_t max_angle = 78, double pixel_size = 1.0)
{
    det::Measurement_settings settings;
    settings.queue_size = queue_size;
    settings.compensation = compensation;
    settings.max_angle = max_angle;
    settings.pixel_size = pixel_size;
    return settings;
}

std::vector<std::vector<det::Detection>> concat(std::vector<std::vector<std::vector<det::Detection>>> parts)
{
    std::vector<std::vector<det::Detection>> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<std::vector<std::string>> last_of(std::size_t count, std::vector<std::string> last)
{
    std::vector<std::vector<std::string>> lengths(count);
    lengths.back() = std::move(last);
    return lengths;
}

std::vector<Sequence_case> sequence_cases()
{
    std::vector<Sequence_case> cases;
    // Straight right: x moves 10 per message; the sixth detection fills the
    // queue. Segment along the bottom edge y + h = 240.
    cases.push_back({"right", with(6), moving(10, 0), last_of(6, {"100.00"}), true, {60, 240, 160, 240}});
    cases.push_back({"right_half_mm_pixels", with(6, true, 78, 0.5), moving(10, 0), last_of(6, {"50.00"})});
    // Lower right at 45 degrees: compensated to 100 / cos 45; the segment ends
    // at the box's bottom-right corner (160, 290) and rises to the left.
    cases.push_back(
        {"lower_right_45", with(6), moving(10, 10), last_of(6, {"141.42"}), true, {60, 190, 160, 290}});
    // 45 degrees is not below a cap of 40: the length stays the width but the
    // segment keeps the direction.
    cases.push_back({"lower_right_45_capped",
                     with(6, true, 40),
                     moving(10, 10),
                     last_of(6, {"100.00"}),
                     true,
                     {89, 219, 160, 290}});
    // Upper right: a negative angle starts the segment at the bottom-left.
    cases.push_back(
        {"upper_right_45", with(6), moving(10, -10), last_of(6, {"141.42"}), true, {60, 190, 160, 90}});
    cases.push_back({"compensation_off",
                     with(6, false),
                     moving(10, 10),
                     last_of(6, {"100.00"}),
                     true,
                     {60, 290, 160, 290}});
    // Only vertical motion: dx = 0 gives angle 0.
    cases.push_back({"vertical", with(6), moving(0, 10), last_of(6, {"100.00"}), true, {10, 290, 110, 290}});
    // A message without the track deletes it; counting starts again at one.
    {
        auto messages = concat({moving(10, 0, 100, 5), {{box("8", 0, 0)}}, moving(10, 0, 100, 6)});
        cases.push_back({"missing_restarts", with(6), messages, last_of(12, {"100.00"})});
    }
    // Queue size 1: every detection is measured at once, with angle 0.
    {
        std::vector<std::vector<std::string>> lengths(6, {"100.00"});
        cases.push_back({"queue_one", with(1), moving(10, 10), lengths, true, {60, 290, 160, 290}});
    }
    // Two detections of one id in a message share its queue.
    {
        std::vector<std::vector<det::Detection>> messages;
        for (int k = 0; k < 4; ++k)
            messages.push_back({box("3", 10 * k, 100), box("3", 10 * k + 5, 100)});
        cases.push_back({"shared_queue", with(6), messages, {{}, {}, {"100.00"}, {"100.00", "100.00"}}});
    }
    // Two tracks counted apart.
    {
        std::vector<std::vector<det::Detection>> messages;
        for (int k = 0; k < 3; ++k)
            messages.push_back({box("a", 10 * k, 100, 50), box("b", 10 * k, 300, 80)});
        cases.push_back({"two_tracks", with(3), messages, {{}, {}, {"50.00", "80.00"}}});
    }
    cases.push_back({"width_zero", with(6), moving(10, 0, 0, 8), std::vector<std::vector<std::string>>(8)});
    return cases;
}

TEST(Detection_tracks, measures_synthetic_sequences_carried_as_sensors)
{
    for (const auto& c : sequence_cases())
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.messages.size(), c.lengths.size());
        det::Detection_tracks tracks(c.settings);
        std::vector<det::Length_measurement> last;
        for (std::size_t m = 0; m < c.messages.size(); ++m)
        {
            SCOPED_TRACE("message " + std::to_string(m + 1));
            pbc::BaseType message;
            det::add_regions_of_interest(message, c.messages[m]);
            const auto measurements = tracks.update(det::detections_from_message(message), 1920, 1080);
            det::add_length_sensor(message, measurements);

            std::vector<std::string> texts;
            for (const auto& measurement : measurements)
                texts.push_back(measurement.length_text);
            EXPECT_EQ(texts, c.lengths[m]);
            EXPECT_EQ(message.sensors_size(), c.lengths[m].empty() ? 1 : 2);
            if (!measurements.empty())
                last = measurements;
        }
        if (c.check_segment)
        {
            ASSERT_FALSE(last.empty());
            EXPECT_EQ(last.back().x1, c.segment.x1);
            EXPECT_EQ(last.back().y1, c.segment.y1);
            EXPECT_EQ(last.back().x2, c.segment.x2);
            EXPECT_EQ(last.back().y2, c.segment.y2);
        }
    }
}

TEST(Detection_tracks, keeps_only_the_tracks_of_the_last_message)
{
    det::Detection_tracks tracks(with(6));
    tracks.update({box("1", 0, 0), box("2", 0, 0), box("2", 5, 0)}, 640, 480);
    ASSERT_EQ(tracks.tracks().size(), 2u);
    EXPECT_EQ(tracks.tracks().at("2").size(), 2u);
    EXPECT_EQ(tracks.tracks().at("2").back().x, 5);

    tracks.update({box("2", 10, 0)}, 640, 480);
    ASSERT_EQ(tracks.tracks().size(), 1u);
    EXPECT_EQ(tracks.tracks().at("2").size(), 3u);

    tracks.update({}, 640, 480);
    EXPECT_TRUE(tracks.tracks().empty());
}

TEST(Detection_tracks, direction_angle_signs)
{
    struct Case
    {
        std::int32_t dx, dy;
        double degrees;
    };
    const Case cases[] = {{10, 10, 45.0}, {-10, -10, 45.0}, {10, -10, -45.0}, {-10, 10, -45.0},
                          {0, 10, 0.0},   {10, 0, 0.0},     {0, 0, 0.0},      {30, 10, 18.43494882}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
        det::Detection_tracks tracks(with(6));
        tracks.update({box("1", 500, 500)}, 1920, 1080);
        tracks.update({box("1", 500 + c.dx, 500 + c.dy)}, 1920, 1080);
        EXPECT_NEAR(tracks.direction_angle(box("1", 0, 0)) * 180.0 / M_PI, c.degrees, 1e-6);
    }
    // No track: no direction.
    det::Detection_tracks tracks;
    EXPECT_EQ(tracks.direction_angle(box("x", 1, 2)), 0.0);
}

TEST(Detection_tracks, a_steep_uncapped_angle_keeps_the_segment_in_range)
{
    // Max angle 90 compensates close to the vertical: the segment grows long
    // and its end points stay defined.
    det::Detection_tracks tracks(with(2, true, 90));
    tracks.update({box("1", 0, 0, 100)}, 1920, 1080);
    const auto measurements = tracks.update({box("1", 1, 2000000000, 100)}, 1920, 1080);
    ASSERT_EQ(measurements.size(), 1u);
    EXPECT_GT(measurements[0].length_mm, 1e9);
    EXPECT_LE(measurements[0].x1, measurements[0].x2);
}

TEST(Detection_tracks, projection_mode_measures_in_the_view_image)
{
    det::Detection_tracks tracks(with(1));
    ASSERT_FALSE(tracks.projection_mode());

    // Identity view on an image of 200 x 100: a box 100 wide in a frame of
    // 1000 x 500 is 20 view pixels wide.
    tracks.set_projection([](const std::array<double, 3>& p) { return p; }, 200, 100);
    ASSERT_TRUE(tracks.projection_mode());
    auto measured = tracks.update({box("1", 100, 100)}, 1000, 500);
    ASSERT_EQ(measured.size(), 1u);
    EXPECT_EQ(measured[0].length_text, "20.00");
    // The segment stays in frame pixels.
    EXPECT_EQ(measured[0].x1, 100);
    EXPECT_EQ(measured[0].x2, 200);
    EXPECT_EQ(measured[0].y1, 140);

    // A view that halves x and flips y.
    tracks.set_projection(
        [](const std::array<double, 3>& p) {
            return std::array<double, 3>{p[1], p[0] / 2, 0};
        },
        200, 100);
    measured = tracks.update({box("1", 100, 100)}, 1000, 500);
    ASSERT_EQ(measured.size(), 1u);
    EXPECT_EQ(measured[0].length_text, "5.00");

    // A point with no image in the view, or infinity, gives no measurement.
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        tracks.set_projection(
            [bad](const std::array<double, 3>& p) {
                return p[0] > 0 ? std::array<double, 3>{p[0], bad, 0} : p;
            },
            200, 100);
        EXPECT_TRUE(tracks.update({box("1", 600, 100)}, 1000, 500).empty());
        EXPECT_EQ(tracks.update({box("1", 100, 100)}, 1000, 500).size(), 1u);
    }

    // Without a frame size there is nothing to map.
    tracks.set_projection([](const std::array<double, 3>& p) { return p; }, 200, 100);
    EXPECT_TRUE(tracks.update({box("1", 100, 100)}, 0, 0).empty());

    // An empty mapper measures in frame pixels again.
    tracks.set_projection({}, 3000, 3000);
    measured = tracks.update({box("1", 100, 100)}, 0, 0);
    ASSERT_EQ(measured.size(), 1u);
    EXPECT_EQ(measured[0].length_text, "100.00");
}

TEST(Length_sensor, carries_the_lengths_and_tracking_ids)
{
    pbc::BaseType message;
    det::add_length_sensor(message, {});
    EXPECT_EQ(message.sensors_size(), 0);

    det::Length_measurement a;
    a.tracking_id = "4";
    a.length_mm = 12.5;
    det::Length_measurement b;
    b.tracking_id = "car 9";
    b.length_mm = 141.4213;
    det::add_length_sensor(message, {a, b});
    ASSERT_EQ(message.sensors_size(), 1);
    const auto& sensor = message.sensors(0);
    EXPECT_EQ(sensor.name(), "Detection Length");
    EXPECT_EQ(sensor.structure(), Sensor::VECTOR);
    EXPECT_EQ(static_cast<int>(sensor.structure()), 2);
    EXPECT_EQ(static_cast<int>(sensor.data()), 3);
    EXPECT_EQ(static_cast<int>(sensor.units().unitvalue()), 32);
    ASSERT_EQ(sensor.dimension_size(), 1);
    EXPECT_EQ(sensor.dimension(0), 2);
    ASSERT_EQ(sensor.metadatadimension_size(), 1);
    EXPECT_EQ(sensor.metadatadimension(0), 2);
    ASSERT_EQ(sensor.doublevalue_size(), 2);
    EXPECT_EQ(sensor.doublevalue(0), 12.5);
    EXPECT_EQ(sensor.doublevalue(1), 141.4213);
    ASSERT_EQ(sensor.metadata_size(), 2);
    EXPECT_EQ(sensor.metadata(0), "tracking_id=4");
    EXPECT_EQ(sensor.metadata(1), "tracking_id=car 9");
}

} // namespace
} // namespace keldo::test
