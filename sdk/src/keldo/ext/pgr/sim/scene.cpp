// The calibration text and the synthetic scene that the six sensors see.
#include "keldo/ext/pgr/sim/scene.h"
#include "keldo/util/regular_file.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace keldo::ext::pgr::sim
{

// Supplies sensor poses and draws the raw images those sensors would take of a computed scene.
// Poses go out as text through calibration_text and come back, checked, through parse_calibration.
// For each pixel, synthesize_frame builds a ray from axes_of and focal_length, looks up
// scene_colour, dims it by sensor_falloff and keeps the one channel that bayer_channel picks.
// Nothing is stored between calls, so equal arguments give equal frames. The default poses are
// five sensors 72 degrees apart on the horizon and a sixth looking straight up.
Calibration default_calibration()
{
    Calibration calibration;
    for (int i = 0; i < 5; ++i)
        calibration[i] = Pose{72.0 * i, 0, 0, 100};
    calibration[5] = Pose{0, 90, 0, 100};
    return calibration;
}

// The words and their order are exactly what parse_calibration demands, so both must change
// together.
std::string calibration_text(const Calibration& calibration)
{
    std::ostringstream out;
    out << "ladybug-calibration 1\n";
    for (int i = 0; i < LADYBUG_NUM_CAMERAS; ++i)
    {
        const auto& p = calibration[i];
        out << "camera " << i << " yaw " << p.yaw << " pitch " << p.pitch << " roll " << p.roll << " hfov "
            << p.hfov << "\n";
    }
    return out.str();
}

// Camera lines may come in any order, but each camera must appear exactly once, after the header.
// Blank lines and lines starting with # are skipped, even before the header.
std::optional<Calibration> parse_calibration(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    bool header = false;
    std::array<bool, LADYBUG_NUM_CAMERAS> seen{};
    Calibration calibration;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string head;
        if (!(words >> head) || head[0] == '#')
            continue;
        if (!header)
        {
            int version = 0;
            if (head != "ladybug-calibration" || !(words >> version) || version != 1)
                return std::nullopt;
            header = true;
            continue;
        }
        int index = -1;
        std::string k1, k2, k3, k4, rest;
        Pose p;
        if (head != "camera" ||
            !(words >> index >> k1 >> p.yaw >> k2 >> p.pitch >> k3 >> p.roll >> k4 >> p.hfov) ||
            k1 != "yaw" || k2 != "pitch" || k3 != "roll" || k4 != "hfov" || (words >> rest))
            return std::nullopt;
        // The index is checked before it reaches seen. The limits on hfov keep the tangent in
        // focal_length finite and above zero.
        if (index < 0 || index >= LADYBUG_NUM_CAMERAS || seen[index] || !(p.hfov > 1.0 && p.hfov < 179.0))
            return std::nullopt;
        seen[index] = true;
        calibration[index] = p;
    }
    for (bool s : seen)
        if (!s)
            return std::nullopt;
    return calibration;
}

bool wide_format(int32_t data_format)
{
    return data_format >= 7 && data_format <= 12;
}

Frame_axes axes_of(const Pose& pose)
{
    const double d = M_PI / 180.0;
    double y = pose.yaw * d, p = pose.pitch * d, r = pose.roll * d;
    cv::Vec3d forward(std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p));
    // Taken from yaw alone, so it keeps unit length even when the sensor looks straight up: yaw 0,
    // pitch 90 gives forward (0, 0, 1), right (0, -1, 0) and up (-1, 0, 0).
    cv::Vec3d right(std::sin(y), -std::cos(y), 0);
    cv::Vec3d up = right.cross(forward);
    Frame_axes axes;
    axes.forward = forward;
    axes.right = std::cos(r) * right + std::sin(r) * up;
    axes.up = -std::sin(r) * right + std::cos(r) * up;
    return axes;
}

// In pixels: half the width over the tangent of half the view angle, so 64 columns at 90 degrees
// give 32. Dividing by 360 halves the angle while converting it to radians.
double focal_length(const Pose& pose, uint32_t columns)
{
    return (columns / 2.0) / std::tan(pose.hfov * M_PI / 360.0);
}

cv::Vec3d scene_colour(const cv::Vec3d& direction, uint32_t sequence)
{
    double lon = std::atan2(direction[1], direction[0]);
    // Rounding can push a unit vector's component just past 1, where asin would return NaN.
    double lat = std::asin(std::max(-1.0, std::min(1.0, direction[2])));
    double cell = M_PI / 9.0;
    // Squares of 20 degrees. Longitude 30 and latitude -10 give 1 + -1 = 0, the darker shade;
    // floor keeps the squares on either side of zero distinct.
    int checker = (static_cast<int>(std::floor(lon / cell)) + static_cast<int>(std::floor(lat / cell))) & 1;
    double shade = checker ? 1.0 : 0.6;
    cv::Vec3d bgr(128 + 100 * std::cos(lon), 128 + 100 * std::cos(lon - 2.094),
                  128 + 100 * std::cos(lon + 2.094));
    bgr *= shade;
    // A marker that moves five degrees along the horizon with every frame.
    double marker = (sequence % 72) * (M_PI / 36.0) - M_PI;
    cv::Vec3d m(std::cos(marker), std::sin(marker), 0);
    if (direction.dot(m) > std::cos(M_PI / 36.0))
        bgr = cv::Vec3d(250, 250, 250);
    return bgr / 255.0;
}

// The squared distance is 2 in a corner, hence the halving: a corner gets 0.7, the middle of an
// edge 0.85.
double sensor_falloff(double x, double y, uint32_t columns, uint32_t rows)
{
    double cx = (x - columns / 2.0) / (columns / 2.0);
    double cy = (y - rows / 2.0) / (rows / 2.0);
    return 1.0 - falloff_strength * (cx * cx + cy * cy) / 2.0;
}

namespace
{

// Which of the three colours a Bayer site holds: 0 blue, 1 green, 2 red.
int bayer_channel(int32_t stippled_format, uint32_t x, uint32_t y)
{
    static const int patterns[5][4] = {
        {0, 1, 1, 2}, // BGGR
        {1, 0, 2, 1}, // GBRG
        {1, 2, 0, 1}, // GRBG
        {2, 1, 1, 0}, // RGGB
        {2, 1, 1, 0}, // default: RGGB
    };
    int f = stippled_format >= 0 && stippled_format <= 4 ? stippled_format : 4;
    return patterns[f][(y & 1) * 2 + (x & 1)];
}

} // namespace

std::vector<unsigned char> synthesize_frame(const Calibration& calibration, uint32_t columns, uint32_t rows,
                                            int32_t data_format, int32_t stippled_format, uint32_t sequence)
{
    size_t sample = wide_format(data_format) ? 2 : 1;
    size_t per_camera = size_t(columns) * rows * sample;
    std::vector<unsigned char> frame(per_camera * LADYBUG_NUM_CAMERAS);
    for (int c = 0; c < LADYBUG_NUM_CAMERAS; ++c)
    {
        auto axes = axes_of(calibration[c]);
        double f = focal_length(calibration[c], columns);
        unsigned char* out = frame.data() + per_camera * c;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < columns; ++x)
            {
                // Rays pass through pixel centres. Rows count downwards, which is why py is
                // subtracted along up.
                double px = x + 0.5 - columns / 2.0, py = y + 0.5 - rows / 2.0;
                cv::Vec3d ray = f * axes.forward + px * axes.right - py * axes.up;
                cv::Vec3d colour = scene_colour(cv::normalize(ray), sequence) *
                                   sensor_falloff(x + 0.5, y + 0.5, columns, rows);
                double v = std::max(0.0, std::min(1.0, colour[bayer_channel(stippled_format, x, y)]));
                size_t i = size_t(y) * columns + x;
                if (sample == 2)
                {
                    // Low byte first: v = 0.5 rounds to 32768 and is stored as 0x00, 0x80.
                    auto s = static_cast<uint16_t>(std::lround(v * 65535.0));
                    out[2 * i] = static_cast<unsigned char>(s & 0xff);
                    out[2 * i + 1] = static_cast<unsigned char>(s >> 8);
                }
                else
                    out[i] = static_cast<unsigned char>(std::lround(v * 255.0));
            }
    }
    return frame;
}

} // namespace keldo::ext::pgr::sim

using namespace keldo::ext::pgr::sim;

extern "C" LadybugError ladybugSimWriteCalibration(const char* path)
{
    if (!path)
        return LADYBUG_INVALID_ARGUMENT;
    keldo::util::Regular_file_stream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    out << calibration_text(default_calibration());
    out.close();
    return out ? LADYBUG_OK : LADYBUG_FILE_ERROR;
}
