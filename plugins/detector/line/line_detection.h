// The Line Detector's work on one image item: the geometry of its choice
// (the region of interest, the crossing of a segment's line with the middle
// row, the qualifying segment nearest the centre column with its bearing)
// and the detection itself, in place in the item's buffer.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp::plg::detector::line
{

// The rectangle spanned by two corners.
inline cv::Rect rectangle_of(int x1, int y1, int x2, int y2)
{
    return {std::min(x1, x2), std::min(y1, y2), std::abs(x1 - x2), std::abs(y1 - y2)};
}

// The middle third of the rows, or the corners of the four numbers of the
// roi text (std::stoi, which throws on a token that is not a number); any
// other count of tokens keeps the default.
inline cv::Rect region_of_interest(const std::string& roi, int rows, int cols)
{
    std::vector<std::string> tokens;
    boost::algorithm::split(tokens, roi, boost::algorithm::is_space(), boost::algorithm::token_compress_on);
    tokens.erase(std::remove(tokens.begin(), tokens.end(), std::string()), tokens.end());
    if (tokens.size() != 4)
        return rectangle_of(0, rows / 3, cols, rows - rows / 3);
    return rectangle_of(std::stoi(tokens[0]), std::stoi(tokens[1]), std::stoi(tokens[2]),
                        std::stoi(tokens[3]));
}

inline bool inside(const cv::Rect& r, int x, int y)
{
    return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

// Where the line through the segment meets the row, in 64-bit products;
// none for a horizontal segment.
inline std::optional<std::int64_t> crossing_x(const cv::Vec4i& s, std::int64_t row)
{
    const std::int64_t x1 = s[0], y1 = s[1], x2 = s[2], y2 = s[3];
    if (y1 == y2)
        return std::nullopt;
    return (y2 * x1 - x2 * y1 + (x2 - x1) * row) / (y2 - y1);
}

inline double bearing_of(const cv::Vec4i& s)
{
    return std::atan2(static_cast<double>(s[1] - s[3]), static_cast<double>(s[0] - s[2])) -
           1.5707963267948966;
}

struct Segment_choice
{
    // The qualifying segments' crossings, in the detector's order.
    std::vector<cv::Point> crossings;
    // The nearest one with its key |cols / 2 - crossing x|.
    std::optional<cv::Vec4i> nearest;
    std::uint64_t key = 0;
};

inline Segment_choice choose_segment(const std::vector<cv::Vec4i>& segments, const cv::Rect& region, int rows,
                                     int cols)
{
    Segment_choice choice;
    const std::int64_t middle_row = rows / 2;
    std::map<std::uint64_t, cv::Vec4i> qualifying;
    for (const auto& segment : segments)
    {
        const auto x = crossing_x(segment, middle_row);
        if (!x)
            continue;
        const cv::Rect box = rectangle_of(segment[0], segment[1], segment[2], segment[3]);
        const int centre_x = box.x + box.width / 2;
        const int centre_y = (box.y + box.height) - box.height / 2;
        if (!inside(region, centre_x, centre_y))
            continue;
        // A later segment with an equal key replaces the earlier one.
        qualifying[static_cast<std::uint64_t>(std::llabs(cols / 2 - *x))] = segment;
        choice.crossings.emplace_back(static_cast<int>(*x), static_cast<int>(middle_row));
    }
    if (!qualifying.empty())
    {
        choice.key = qualifying.begin()->first;
        choice.nearest = qualifying.begin()->second;
    }
    return choice;
}

struct Settings
{
    double pixel_size = 1.0;
    std::string roi;
    std::uint32_t noise_reduction = 5;
    std::uint32_t edge_threshold = 40;
    std::uint32_t line_threshold = 80;
    std::uint32_t min_line_length = 100;
    std::uint32_t max_line_gap = 10;
    bool draw_detections = true;
};

inline void add_scalar_sensor(keldo::pb::container::v1::BaseType& message, const char* name, double value,
                              keldo::pb::container::v1::units::Unit::UnitType unit)
{
    using keldo::pb::container::v1::sensors::Sensor;
    auto& sensor = *message.add_sensors();
    sensor.set_name(name);
    sensor.set_data(Sensor::DOUBLE);
    sensor.set_structure(Sensor::SCALAR);
    sensor.add_dimension(1);
    sensor.add_doublevalue(value);
    sensor.mutable_units()->set_unitvalue(unit);
}

// Whether the item's buffer holds its Width x Height 3-byte pixels (the
// blur writes in place and would overrun a shorter one).
inline bool usable_image(const keldo::pb::container::v1::data::Data& item)
{
    namespace pbd = keldo::pb::container::v1::data;
    const auto& video = item.metadata()
                            .codec()
                            .properties()
                            .GetExtension(pbd::MediaCodecProperties::MediaProperties)
                            .GetExtension(pbd::VideoCodecProperties::VideoProperties);
    const std::uint64_t width = video.width(), height = video.height();
    return width > 0 && height > 0 && width <= 0x7fffffff && height <= 0x7fffffff &&
           item.buffer().size() / 3 / width >= height;
}

// Blur, edges, segments and the choice on a usable item; the two sensors go
// into the message when a segment qualifies. OpenCV's errors and the roi's
// std::stoi errors are thrown.
inline void detect_lines(keldo::pb::container::v1::BaseType& message,
                         keldo::pb::container::v1::data::Data& item, const Settings& s)
{
    namespace pbd = keldo::pb::container::v1::data;
    namespace units = keldo::pb::container::v1::units;
    const auto& video = item.metadata()
                            .codec()
                            .properties()
                            .GetExtension(pbd::MediaCodecProperties::MediaProperties)
                            .GetExtension(pbd::VideoCodecProperties::VideoProperties);
    const int rows = static_cast<int>(video.height()), cols = static_cast<int>(video.width());
    cv::Mat image(rows, cols, CV_8UC3, item.mutable_buffer()->data());
    const int kernel = static_cast<int>(s.noise_reduction);
    cv::blur(image, image, cv::Size(kernel, kernel), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::Mat edges;
    cv::Canny(image, edges, s.edge_threshold, 3.0 * s.edge_threshold, 3, false);
    if (s.draw_detections)
        cv::cvtColor(edges, image, cv::COLOR_GRAY2BGR);
    std::vector<cv::Vec4i> segments;
    cv::HoughLinesP(edges, segments, 1, 0.017453292519943295, static_cast<int>(s.line_threshold),
                    static_cast<double>(s.min_line_length), static_cast<double>(s.max_line_gap));

    const cv::Rect region = region_of_interest(s.roi, rows, cols);
    if (s.draw_detections)
        cv::rectangle(image, region, cv::Scalar(0, 255, 255), 3, cv::LINE_8);
    const Segment_choice choice = choose_segment(segments, region, rows, cols);
    if (s.draw_detections)
        for (const auto& crossing : choice.crossings)
            cv::circle(image, crossing, 10, cv::Scalar(255, 255, 0), 3, cv::LINE_8);
    // No qualifying segment: no sensors for this item.
    if (!choice.nearest)
        return;
    const cv::Vec4i& chosen = *choice.nearest;
    if (s.draw_detections)
        cv::line(image, cv::Point(chosen[0], chosen[1]), cv::Point(chosen[2], chosen[3]),
                 cv::Scalar(255, 0, 0), 3, cv::LINE_8);
    add_scalar_sensor(message, "Detection Bearing", bearing_of(chosen), units::Unit::Radian);
    add_scalar_sensor(message, "Detection Distance", static_cast<double>(choice.key) * s.pixel_size,
                      units::Unit::mm);
}

} // namespace keldo::cmp::plg::detector::line
