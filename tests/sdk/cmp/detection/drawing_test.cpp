// The colour table and its FNV-1a choice, the line thickness, and the box and
// label drawn into a frame.
#include "keldo/cmp/detection/drawing/detection_drawing.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace det = keldo::cmp::detection;
namespace draw = keldo::cmp::detection::drawing;

TEST(Detection_drawing, colours_thickness_and_hash)
{
    // The published test vectors of 64-bit FNV-1a.
    EXPECT_EQ(draw::fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(draw::fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(draw::colour_of("person"), cv::Scalar(255, 0, 0, 0));
    EXPECT_EQ(draw::colour_of("car"), cv::Scalar(0, 0, 255, 0));
    const struct
    {
        std::uint32_t width;
        int thickness;
    } cases[] = {{0, 1}, {999, 1}, {1000, 2}, {1920, 2}, {3840, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(draw::line_thickness(c.width), c.thickness) << c.width;
}

TEST(Detection_drawing, box_outline_and_label_background_in_the_class_colour)
{
    cv::Mat image(200, 300, CV_8UC3, cv::Scalar(7, 7, 7));
    const auto d = det::make_detection({{"classification", "car"}, {"tracking_id", "1"}}, 50, 100, 80, 60);
    draw::draw_detections(image, {d}, 1);
    const cv::Vec3b car(0, 0, 255);
    // Outline corners and edges, the inside untouched.
    EXPECT_EQ(image.at<cv::Vec3b>(100 + 30, 50), car);
    EXPECT_EQ(image.at<cv::Vec3b>(100 + 59, 50 + 79), car);
    EXPECT_EQ(image.at<cv::Vec3b>(100 + 30, 50 + 40), cv::Vec3b(7, 7, 7));
    // The label's background sits above the box, clipped to the image.
    int baseline = 0;
    const cv::Size text = cv::getTextSize("car_1", cv::FONT_HERSHEY_PLAIN, 1, 1, &baseline);
    std::size_t coloured = 0, black = 0;
    for (int y = 100 - 2 * text.height; y <= 100; ++y)
        for (int x = 50; x <= 50 + text.width; ++x)
        {
            const auto pixel = image.at<cv::Vec3b>(y, x);
            coloured += pixel == car;
            black += pixel == cv::Vec3b(0, 0, 0);
        }
    EXPECT_GT(black, 0u);
    EXPECT_GT(coloured, black);
    EXPECT_EQ(image.at<cv::Vec3b>(100 - 2 * text.height - 1, 50 + 2), cv::Vec3b(7, 7, 7));

    // Near the top-left corner the background stays inside the frame.
    cv::Mat small(20, 20, CV_8UC3, cv::Scalar(7, 7, 7));
    draw::draw_label(small, "person_3 (87%)", 0, 5, draw::colour_of("person"), 2);
    EXPECT_EQ(small.at<cv::Vec3b>(0, 19), cv::Vec3b(255, 0, 0));
}

} // namespace
} // namespace keldo::test
