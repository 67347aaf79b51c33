/*
 * Measures tracked objects from the boxes of successive frames. update appends a detection to the
 * history of its tracking id and, once that history is long enough, calls measure and drops the
 * oldest entry. measure starts from the box width, optionally corrects it for the direction of
 * travel, optionally maps both end points through the projection, and scales the result to
 * millimetres. add_length_sensor then writes the results into a message. A projection affects only
 * the updates made after it is set.
 */
#include "keldo/cmp/detection/length_measurement.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <utility>

namespace keldo::cmp::detection
{

namespace pbc = keldo::pb::container::v1;
using pbc::sensors::Sensor;

const char* const detection_length_name = "Detection Length";

namespace
{

constexpr double degrees_per_radian = 57.29577951308232;

// End points can lie far outside the frame (a steep angle without the cap
// makes a long segment); they are truncated towards zero and held inside the
// 32-bit range so that the conversion stays defined.
std::int32_t to_pixel(double value)
{
    // NaN compares false with both limits, so it would otherwise reach the cast, where the
    // conversion is undefined.
    if (std::isnan(value))
        return 0;
    constexpr auto low = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto high = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (value <= low)
        return std::numeric_limits<std::int32_t>::min();
    if (value >= high)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

bool finite(const std::array<double, 3>& point)
{
    return std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]);
}

std::string two_decimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

Detection_tracks::Detection_tracks(const Measurement_settings& settings) : settings_(settings) {}

// The size given here is that of the mapped image, in whose pixels the projected length is taken;
// the frame size is passed separately to update. An empty mapper turns projection off.
void Detection_tracks::set_projection(Point_mapper mapper, std::uint32_t width, std::uint32_t height)
{
    mapper_ = std::move(mapper);
    image_width_ = width;
    image_height_ = height;
}

double Detection_tracks::direction_angle(const Detection& detection) const
{
    const auto track = tracks_.find(detection.tracking_id);
    if (track == tracks_.end() || track->second.empty())
        return 0.0;
    const auto& newest = track->second.back();
    const auto& oldest = track->second.front();
    // Centres in 64 bits: x + width / 2 of two 32-bit values can leave the
    // 32-bit range for boxes near its end.
    const auto centre_x = [](const Detection& d)
    { return static_cast<std::int64_t>(d.x) + static_cast<std::int64_t>(d.width) / 2; };
    const auto centre_y = [](const Detection& d)
    { return static_cast<std::int64_t>(d.y) + static_cast<std::int64_t>(d.height) / 2; };
    const auto dx = centre_x(newest) - centre_x(oldest);
    const auto dy = centre_y(newest) - centre_y(oldest);
    // Purely horizontal or vertical travel, or none, counts as no tilt, so the plain box width is
    // used.
    if (dx == 0 || dy == 0)
        return 0.0;
    const double angle = std::atan2(std::abs(static_cast<double>(dy)), std::abs(static_cast<double>(dx)));
    // The sign tells which diagonal the travel follows, not which way along it: dx = -40, dy = 30
    // gives about -36.87 degrees, and so does dx = 40, dy = -30.
    return (dx > 0) == (dy > 0) ? angle : -angle;
}

Length_measurement Detection_tracks::measure(const Detection& detection, std::uint32_t width,
                                             std::uint32_t height) const
{
    const double x = detection.x;
    const double y = detection.y;
    const double w = detection.width;
    const double h = detection.height;

    double b = w;
    double a = 0.0;
    if (settings_.compensation)
    {
        a = direction_angle(detection);
        // The cap is in degrees and the angle in radians. For a width of 80 at 36.87 degrees the
        // cosine is 0.8, so the length becomes 100. At or above the cap the width stays
        // uncorrected, but the segment is still tilted by the angle.
        if (static_cast<double>(settings_.max_angle) > std::abs(a) * degrees_per_radian)
            b = b / std::cos(a);
    }

    double x1, y1, x2, y2;
    // Image y grows downwards. A negative angle starts at the bottom-left corner and rises to the
    // right; otherwise the segment ends at the bottom-right corner. For a box at (100, 50) of 80
    // by 60 and length 100, 36.87 degrees gives (100, 50) to (180, 110), and the negative angle
    // (100, 110) to (180, 50). Angle 0 gives the bottom edge.
    if (a < 0.0)
    {
        x1 = x;
        y1 = y + h;
        x2 = x + std::cos(a) * b;
        y2 = y + h + std::sin(a) * b;
    }
    else
    {
        x1 = x + w - std::cos(a) * b;
        y1 = y + h - std::sin(a) * b;
        x2 = x + w;
        y2 = y + h;
    }

    if (mapper_)
    {
        // Without a frame size there is no normalised point to map.
        if (width == 0 || height == 0)
            b = 0.0;
        else
        {
            const double fw = width;
            const double fh = height;
            // The mapper works in coordinates from -1 to 1 with y upwards: in a 640 by 480 frame,
            // pixel (160, 120) becomes (-0.5, 0.5).
            const auto m1 = mapper_({x1 / fw * 2.0 - 1.0, (1.0 - y1 / fh) * 2.0 - 1.0, 0.0});
            const auto m2 = mapper_({x2 / fw * 2.0 - 1.0, (1.0 - y2 / fh) * 2.0 - 1.0, 0.0});
            if (!finite(m1) || !finite(m2))
                b = 0.0;
            else
            {
                const double wm = image_width_;
                const double hm = image_height_;
                // The mapped points go back to pixels before the distance is taken, since the two
                // axes may have different scales. The end points in the result stay unmapped, in
                // the coordinates of the original frame.
                const double dx = (m2[0] + 1.0) / 2.0 * wm - (m1[0] + 1.0) / 2.0 * wm;
                const double dy = (1.0 - (m2[1] + 1.0) / 2.0) * hm - (1.0 - (m1[1] + 1.0) / 2.0) * hm;
                b = std::sqrt(dx * dx + dy * dy);
            }
        }
    }

    Length_measurement result;
    result.tracking_id = detection.tracking_id;
    // A length of zero or one that is not finite gets no text, and update takes the empty text as
    // the sign to leave the measurement out.
    if (b != 0.0 && std::isfinite(b))
    {
        result.length_mm = b * settings_.pixel_size;
        result.length_text = two_decimals(result.length_mm);
    }
    result.x1 = to_pixel(x1);
    result.y1 = to_pixel(y1);
    result.x2 = to_pixel(x2);
    result.y2 = to_pixel(y2);
    return result;
}

std::vector<Length_measurement> Detection_tracks::update(const std::vector<Detection>& detections,
                                                         std::uint32_t width, std::uint32_t height)
{
    std::vector<Length_measurement> measurements;
    std::set<std::string> seen;
    for (const auto& detection : detections)
    {
        seen.insert(detection.tracking_id);
        auto& queue = tracks_[detection.tracking_id];
        // The detection must be queued before measure runs, because direction_angle takes the
        // newest position from the back of this queue.
        queue.push_back(detection);
        // With a queue size of 5, the fifth detection of a track gives its first measurement.
        // Removing the oldest leaves four, so each further detection measures again over a sliding
        // window. Two detections with the same id in one call both count.
        if (queue.size() >= settings_.queue_size)
        {
            auto measurement = measure(detection, width, height);
            if (!measurement.length_text.empty())
                measurements.push_back(std::move(measurement));
            queue.pop_front();
        }
    }
    // A track absent from a single call loses its history and must fill its queue again; an empty
    // detection list clears them all. erase returns the next iterator, so the loop advances only
    // when nothing was erased.
    for (auto track = tracks_.begin(); track != tracks_.end();)
    {
        if (seen.count(track->first) == 0)
            track = tracks_.erase(track);
        else
            ++track;
    }
    return measurements;
}

void add_length_sensor(pbc::BaseType& message, const std::vector<Length_measurement>& measurements)
{
    // Without measurements the message is left untouched, unlike add_regions_of_interest, which
    // adds an empty sensor.
    if (measurements.empty())
        return;
    if (measurements.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw Bad_cast_to();
    const auto count = static_cast<std::int32_t>(measurements.size());
    auto& sensor = *message.add_sensors();
    sensor.set_name(detection_length_name);
    sensor.set_structure(Sensor::VECTOR);
    sensor.set_data(Sensor::DOUBLE);
    sensor.mutable_units()->set_unitvalue(pbc::units::Unit::mm);
    sensor.add_dimension(count);
    sensor.add_metadatadimension(count);
    for (const auto& measurement : measurements)
    {
        // One value and one text are added per measurement, so the same index links a length to
        // its tracking id and both counts match the dimensions set above.
        sensor.add_doublevalue(measurement.length_mm);
        sensor.add_metadata(std::string(tracking_id_key) + "=" + measurement.tracking_id);
    }
}

} // namespace keldo::cmp::detection
