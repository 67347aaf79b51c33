// Ground points of a sensor's view: a view ray tilted by the platform's
// attitude, met by a flat ground the given height below the sensor, and the
// ground distance walked along a great circle of a spherical earth from the
// platform. Points are Geographic records: latitude Y, longitude X, altitude
// Z in metres, angles in degrees. A point that cannot be computed has Y, X,
// Z, Roll, Pitch, Yaw and Heading all NaN.
#pragma once

#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"

namespace keldo::ext::stanag
{

using Geographic = keldo::pb::container::v1::coordinates::Geographic;

constexpr double earth_radius = 6371000.0;

double radians(double degrees);
double degrees(double radians);

// Y, X, Z, Roll, Pitch, Yaw and Heading present and NaN; the rest untouched.
void reset_geographic(Geographic& point);

// Azimuth and elevation in degrees relative to the platform, height in
// metres above the ground.
Geographic project_to_ground(const Geographic& position, double azimuth, double elevation, double height);

// Haversine distance in metres; NaN when any input is.
double great_circle_distance(const Geographic& a, const Geographic& b);

double slant_range(double ground_distance, double height);

} // namespace keldo::ext::stanag
