// The sensors' poses, the calibration text and the synthetic scene of the
// simulated camera.
#pragma once

#include "keldo/ext/pgr/sim/ladybug.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldo::ext::pgr::sim
{

// One sensor's pose: yaw, pitch and roll in degrees, horizontal field of view.
struct Pose
{
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
    double hfov = 100;
};
using Calibration = std::array<Pose, LADYBUG_NUM_CAMERAS>;

Calibration default_calibration();
std::string calibration_text(const Calibration& calibration);
// Empty when the text is not a calibration.
std::optional<Calibration> parse_calibration(const std::string& text);

bool wide_format(int32_t data_format);

struct Frame_axes
{
    cv::Vec3d forward;
    cv::Vec3d right;
    cv::Vec3d up;
};
Frame_axes axes_of(const Pose& pose);
double focal_length(const Pose& pose, uint32_t columns);

// Colour (BGR, 0 to 1) of the scene seen in a direction (unit vector).
cv::Vec3d scene_colour(const cv::Vec3d& direction, uint32_t sequence);

// The sensors' vignetting: 1 in the centre, 1 - falloff_strength in the corners.
constexpr double falloff_strength = 0.3;
double sensor_falloff(double x, double y, uint32_t columns, uint32_t rows);

// Six Bayer sensor images of the synthetic scene, one after the other.
std::vector<unsigned char> synthesize_frame(const Calibration& calibration, uint32_t columns, uint32_t rows,
                                            int32_t data_format, int32_t stippled_format, uint32_t sequence);

} // namespace keldo::ext::pgr::sim
