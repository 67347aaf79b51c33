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

TEST(Detection_drawing, measuring_segment_and_length_label_in_the_track_colour)
{
    cv::Mat image(300, 400, CV_8UC3, cv::Scalar(7, 7, 7));
    det::Length_measurement m;
    m.tracking_id = "7";
    m.length_text = "141.42";
    m.length_mm = 141.42;
    m.x1 = 60;
    m.y1 = 190;
    m.x2 = 160;
    m.y2 = 290;
    draw::draw_measurements(image, {m}, 1);

    const cv::Scalar& c = draw::colour_of("7");
    const cv::Vec3b colour(static_cast<uchar>(c[0]), static_cast<uchar>(c[1]), static_cast<uchar>(c[2]));
    EXPECT_EQ(image.at<cv::Vec3b>(290, 160), colour); // second end point
    EXPECT_EQ(image.at<cv::Vec3b>(240, 110), colour); // on the segment
    EXPECT_EQ(image.at<cv::Vec3b>(190, 60), colour);  // first end point, under the label's background
    EXPECT_EQ(image.at<cv::Vec3b>(290, 60), cv::Vec3b(7, 7, 7));
    EXPECT_EQ(image.at<cv::Vec3b>(200, 160), cv::Vec3b(7, 7, 7));
    // The label's background reaches right of the first end point.
    int baseline = 0;
    const cv::Size text = cv::getTextSize("141.42", cv::FONT_HERSHEY_PLAIN, 1, 1, &baseline);
    EXPECT_EQ(image.at<cv::Vec3b>(190, 60 + text.width), colour);
}

} // namespace
} // namespace keldo::test
