/*
 * Builds each value from a default one and sets its members by name, so what a caller cannot pass,
 * such as the dynamic flag, stays false. Angles are scaled once on the way in; the other numbers
 * are taken as given, with no range check.
 */
#include "keldo/prj/qt/projection_factory.h"

namespace keldo::prj::qt
{

namespace
{
constexpr double degrees_to_radians = 0.017453292519943295;
constexpr double radians_to_degrees = 57.29577951308232;
} // namespace

using namespace model;

QProjectionFactory::QProjectionFactory(QObject* parent) : QObject(parent) {}

QVector3D QProjectionFactory::position(double t_x, double t_y, double t_z)
{
    // QVector3D holds floats, so digits beyond single precision are lost here.
    return QVector3D(static_cast<float>(t_x), static_cast<float>(t_y), static_cast<float>(t_z));
}

image::QOffset QProjectionFactory::offset(double t_x, double t_y)
{
    image::QOffset value;
    value.x = t_x;
    value.y = t_y;
    return value;
}

image::QShear QProjectionFactory::shear(double t_x, double t_y)
{
    image::QShear value;
    value.x = t_x;
    value.y = t_y;
    return value;
}

image::QOffset QProjectionFactory::scale(double t_x, double t_y)
{
    return offset(t_x, t_y);
}

image::QSize QProjectionFactory::size(double t_x, double t_y)
{
    image::QSize value;
    value.width = t_x;
    value.height = t_y;
    return value;
}

image::QPlane QProjectionFactory::plane(double t_x, double t_y, double t_width, double t_height)
{
    image::QPlane value;
    value.x = t_x;
    value.y = t_y;
    value.width = t_width;
    value.height = t_height;
    return value;
}

optic::QFieldOfView QProjectionFactory::fov(double t_hfov, double t_ratio)
{
    optic::QFieldOfView value;
    // 90 degrees is stored as 90 * 0.01745... = about 1.5708. The ratio is not an angle and stays
    // unscaled.
    value.value = t_hfov * degrees_to_radians;
    value.ratio = t_ratio;
    return value;
}

optic::distortion::QPanotools QProjectionFactory::panotools(double t_a, double t_b, double t_c)
{
    optic::distortion::QPanotools value;
    value.a = t_a;
    value.b = t_b;
    value.c = t_c;
    return value;
}

// The arguments run roll, pitch, yaw while the members run yaw, roll, pitch; assigning by name
// keeps them from being swapped. For example, (RPY, 0, 0, 180) gives yaw of about 3.1416 and
// leaves roll and pitch at 0.
spatial::rotation::QEuler QProjectionFactory::euler(spatial::rotation::QEulerOrder t_order, double t_roll,
                                                    double t_pitch, double t_yaw)
{
    spatial::rotation::QEuler value;
    value.setOrder(t_order);
    value.yaw = t_yaw * degrees_to_radians;
    value.roll = t_roll * degrees_to_radians;
    value.pitch = t_pitch * degrees_to_radians;
    return value;
}

double QProjectionFactory::degrees(double t_rad)
{
    return t_rad * radians_to_degrees;
}

// Inverse of degrees up to rounding: 180 gives about 3.1416, and degrees turns that back into
// about 180.
double QProjectionFactory::rad(double t_degrees)
{
    return t_degrees * degrees_to_radians;
}

} // namespace keldo::prj::qt
