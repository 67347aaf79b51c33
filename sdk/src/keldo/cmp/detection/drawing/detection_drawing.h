// Drawing of detections into a frame: the colour of a text (FNV-1a over its
// bytes into an eight-colour table), the line thickness of a frame width,
// the outline of a box and a label on a filled background above a point.
#pragma once

#include "keldo/cmp/detection/detection.h"
#include "keldo/cmp/detection/length_measurement.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace keldo::cmp::detection::drawing
{

// Channel values in the image's byte order; the fourth is unused.
extern const std::array<cv::Scalar, 8> colour_table;

// 64-bit FNV-1a with the published offset basis and prime.
std::uint64_t fnv1a_64(const std::string& text);
// The table's colour at fnv1a_64(text) mod 8.
const cv::Scalar& colour_of(const std::string& text);
// frame width / 1000 + 1.
int line_thickness(std::uint32_t frame_width);

// The label text with its background box, its bottom-left corner at
// (x, y - 4 t), black text on the colour, plain Hershey font of scale and
// thickness t.
void draw_label(cv::Mat& image, const std::string& text, int x, int y, const cv::Scalar& colour,
                int thickness);
// Each detection's box outline and label in the colour of its classification.
void draw_detections(cv::Mat& image, const std::vector<Detection>& detections, int thickness);
// Each measurement's segment and its length text as a label at the segment's
// first end point, in the colour of its tracking id.
void draw_measurements(cv::Mat& image, const std::vector<Length_measurement>& measurements, int thickness);

} // namespace keldo::cmp::detection::drawing
