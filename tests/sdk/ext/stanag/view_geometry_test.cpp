// The view geometry: projections onto the ground below the sensor and
// great-circle distances.
#include "keldo/ext/stanag/view_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace keldo::ext::stanag
{
namespace
{

// Projects view rays from a platform 100 m up onto a spherical earth and measures distances on it.
// A position holds latitude in y and longitude in x, both in degrees, as are roll, pitch and yaw.
// project_to_ground() combines that attitude with the sensor's azimuth and elevation, and signals
// a ray without a result by NaN coordinates.
Geographic platform(double latitude, double longitude, double roll, double pitch, double yaw)
{
    Geographic p;
    p.set_y(latitude);
    p.set_x(longitude);
    p.set_z(100);
    p.set_roll(roll);
    p.set_pitch(pitch);
    p.set_yaw(yaw);
    return p;
}

TEST(View_geometry, projects_view_rays_onto_the_ground)
{
    // At 45 degrees down from 100 m the ray lands 100 m away; divided by the earth radius that is
    // an angle in radians, about 0.0009 degrees. The pitched cases differ: 10 degrees up leaves
    // the forward ray 55 degrees from the vertical, about 143 m out, and the backward ray 35
    // degrees, about 70 m.
    const double hundred_metres = degrees(100 / earth_radius);
    const struct
    {
        const char* name;
        Geographic position;
        double azimuth;
        double elevation;
        double latitude;
        double longitude;
    } cases[] = {
        {"north", platform(0, 0, 0, 0, 0), 0, -45, hundred_metres, 0},
        {"east by azimuth", platform(0, 0, 0, 0, 0), 90, -45, 0, hundred_metres},
        {"east by platform yaw", platform(0, 0, 0, 0, 90), 0, -45, 0, hundred_metres},
        {"pitched up, forward", platform(0, 0, 0, 10, 0), 0, -45,
         degrees(100 * std::tan(radians(55)) / earth_radius), 0},
        {"pitched up, backward", platform(0, 0, 0, 10, 0), 180, -45,
         -degrees(100 * std::tan(radians(35)) / earth_radius), 0},
        {"across the antimeridian", platform(0, 179.9995, 0, 0, 0), 90, -45, 0,
         179.9995 + hundred_metres - 360},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto g = project_to_ground(c.position, c.azimuth, c.elevation, 100);
        EXPECT_NEAR(g.y(), c.latitude, 1e-9);
        EXPECT_NEAR(g.x(), c.longitude, 1e-9);
        EXPECT_NEAR(g.z(), 0, 1e-9);
        // A ground point has no attitude, so these angles are NaN and not zero.
        EXPECT_TRUE(std::isnan(g.roll()) && std::isnan(g.heading()));
    }
    EXPECT_NEAR(hundred_metres, 0.000899322, 1e-9);

    for (const double elevation : {-90.0, 1.0})
    {
        const auto g = project_to_ground(platform(0, 0, 0, 0, 0), 0, elevation, 100);
        // The fields are set and hold NaN, so has_y() alone does not tell whether there is a
        // ground point.
        EXPECT_TRUE(g.has_y() && std::isnan(g.y()) && std::isnan(g.x()) && std::isnan(g.z()) &&
                    std::isnan(g.yaw()));
    }
}

TEST(View_geometry, measures_great_circle_distances)
{
    const auto origin = platform(0, 0, 0, 0, 0);
    EXPECT_EQ(great_circle_distance(origin, origin), 0);
    // One degree along the equator: earth_radius * pi / 180.
    EXPECT_NEAR(great_circle_distance(origin, platform(0, 1, 0, 0, 0)), 111194.93, 0.01);
    Geographic unknown;
    reset_geographic(unknown);
    // An unknown position must give an unknown distance, not zero.
    EXPECT_TRUE(std::isnan(great_circle_distance(origin, unknown)));
    EXPECT_EQ(slant_range(3, 4), 5);
    EXPECT_DOUBLE_EQ(radians(180), 3.141592653589793);
    EXPECT_DOUBLE_EQ(degrees(3.141592653589793), 180);
}

} // namespace
} // namespace keldo::ext::stanag
