/*
 * Draws boxes, measured segments and their labels straight into the given image. Colours come from
 * a hash of the classification or tracking id, so the same text keeps its colour from frame to
 * frame without any stored state; different texts can share one. Items are drawn in list order, so
 * later ones cover earlier ones where they overlap.
 */
#include "keldo/cmp/detection/drawing/detection_drawing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace keldo::cmp::detection::drawing
{

const std::array<cv::Scalar, 8> colour_table = {cv::Scalar(255, 0, 0, 0),   cv::Scalar(0, 0, 255, 0),
                                                cv::Scalar(0, 255, 0, 0),   cv::Scalar(255, 255, 255, 0),
                                                cv::Scalar(255, 0, 255, 0), cv::Scalar(255, 255, 0, 0),
                                                cv::Scalar(0, 255, 255, 0), cv::Scalar(241, 134, 22, 0)};

std::uint64_t fnv1a_64(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    // The unsigned type matters: where char is signed, bytes above 127 would be sign-extended and
    // change the hash.
    for (const unsigned char byte : text)
    {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    return hash;
}

const cv::Scalar& colour_of(const std::string& text)
{
    return colour_table[fnv1a_64(text) % colour_table.size()];
}

int line_thickness(std::uint32_t frame_width)
{
    // Integer division makes the result at least 1: a width of 1920 gives 2, and 3840 gives 4.
    return static_cast<int>(frame_width / 1000 + 1);
}

void draw_label(cv::Mat& image, const std::string& text, int x, int y, const cv::Scalar& colour,
                int thickness)
{
    const int t = thickness;
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_PLAIN, t, t, &baseline);
    // The background is clamped to the image edges, while the text below keeps its unclamped
    // position. The last column and row are cols - 1 and rows - 1 because the rectangle includes
    // both corners.
    const cv::Point top_left(std::max(0, x - t + 1), std::max(0, y - 2 * size.height));
    const cv::Point bottom_right(std::min(image.cols - 1, x + size.width), std::min(image.rows - 1, y));
    cv::rectangle(image, top_left, bottom_right, colour, cv::FILLED, cv::LINE_8);
    // The baseline sits above the anchor point: with t = 2 and y = 100 it lies at 92.
    cv::putText(image, text, cv::Point(x, y - 4 * t), cv::FONT_HERSHEY_PLAIN, t, cv::Scalar(0, 0, 0, 0), t,
                cv::LINE_8, false);
}

void draw_detections(cv::Mat& image, const std::vector<Detection>& detections, int thickness)
{
    for (const auto& d : detections)
    {
        const cv::Scalar& colour = colour_of(d.classification);
        cv::rectangle(image, cv::Rect(d.x, d.y, d.width, d.height), colour, thickness, cv::LINE_8);
        draw_label(image, d.label, d.x, d.y, colour, thickness);
    }
}

void draw_measurements(cv::Mat& image, const std::vector<Length_measurement>& measurements, int thickness)
{
    for (const auto& m : measurements)
    {
        const cv::Scalar& colour = colour_of(m.tracking_id);
        cv::line(image, cv::Point(m.x1, m.y1), cv::Point(m.x2, m.y2), colour, thickness, cv::LINE_8);
        draw_label(image, m.length_text, m.x1, m.y1, colour, thickness);
    }
}

} // namespace keldo::cmp::detection::drawing
