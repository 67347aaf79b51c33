#include "keldo/ext/stanag/view_geometry.h"

#include <cmath>
#include <limits>

namespace keldo::ext::stanag
{
namespace
{

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.14159265358979323846;

struct Quaternion
{
    double w, x, y, z;
};

Quaternion operator*(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// Yaw-pitch-roll (Z-Y-X), angles in radians.
Quaternion from_attitude(double roll, double pitch, double yaw)
{
    const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
    const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
    const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
    return {cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy,
            cr * cp * sy - sr * sp * cy};
}

// In degrees.
double pitch_of(const Quaternion& q)
{
    const double s = 2 * (q.w * q.y - q.z * q.x);
    if (std::fabs(s) >= 1)
        return std::copysign(90.0, s);
    return degrees(std::asin(s));
}

} // namespace

double radians(double degrees)
{
    return degrees * 0.017453292519943295;
}

double degrees(double radians)
{
    return radians * 57.29577951308232;
}

void reset_geographic(Geographic& point)
{
    point.set_y(nan);
    point.set_x(nan);
    point.set_z(nan);
    point.set_roll(nan);
    point.set_pitch(nan);
    point.set_yaw(nan);
    point.set_heading(nan);
}

Geographic project_to_ground(const Geographic& position, double azimuth, double elevation, double height)
{
    const Quaternion q =
        from_attitude(radians(position.roll()), radians(position.pitch()), radians(position.yaw()));
    const double turn = radians(-azimuth) / 2;
    const Quaternion turned = q * Quaternion{std::cos(turn), 0, 0, std::sin(turn)};
    const double distance = height * std::tan(radians(pitch_of(turned) + 90 + elevation));

    Geographic result;
    reset_geographic(result);
    if (!(distance > 0))
        return result;
    const double delta = distance / earth_radius;
    const double phi1 = radians(position.y());
    const double lambda1 = radians(position.x());
    const double bearing = radians(position.yaw() + azimuth);
    const double phi2 =
        std::asin(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(bearing));
    const double lambda2 = std::fmod(lambda1 +
                                         std::atan2(std::sin(bearing) * std::sin(delta) * std::cos(phi1),
                                                    std::cos(delta) - std::sin(phi1) * std::sin(phi2)) +
                                         pi,
                                     2 * pi) -
                           pi;
    result.set_y(degrees(phi2));
    result.set_x(degrees(lambda2));
    result.set_z(position.z() - height);
    return result;
}

double great_circle_distance(const Geographic& a, const Geographic& b)
{
    const double phi_a = radians(a.y());
    const double phi_b = radians(b.y());
    const double d_phi = phi_b - phi_a;
    const double d_lambda = radians(b.x()) - radians(a.x());
    const double h = std::sin(d_phi / 2) * std::sin(d_phi / 2) +
                     std::cos(phi_a) * std::cos(phi_b) * std::sin(d_lambda / 2) * std::sin(d_lambda / 2);
    return 2 * earth_radius * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

double slant_range(double ground_distance, double height)
{
    return std::sqrt(ground_distance * ground_distance + height * height);
}

} // namespace keldo::ext::stanag
