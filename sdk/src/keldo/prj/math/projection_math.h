// The projection mathematics shared by the CPU renderer (double) and the
// GUI's scene item (float): image planes, the six projection kinds in both
// directions, the Panotools radial distortion with its radius limit, the
// Euler rotation and extrinsics that aim rays through a fixed plane.
//
// Conventions: normalised image coordinates run from -1 to +1, x to the right
// and y upward, z 0; directions have y forward, z up and x so that an image
// point to the right maps to a direction with negative x. A point with a NaN
// in any coordinate is "no point": every function passes it on, and every
// function that refuses a point yields the quiet-NaN point. Nothing here
// allocates, throws or logs; the stage records are read-only values that any
// number of threads may share.
#pragma once

#include "keldo/prj/model/elements.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace keldo::prj::math
{

template <typename T> struct Point
{
    T x = 0;
    T y = 0;
    T z = 0;
};

template <typename T> constexpr Point<T> nan_point()
{
    return {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::quiet_NaN(),
            std::numeric_limits<T>::quiet_NaN()};
}

template <typename T> inline bool has_nan(const Point<T>& p)
{
    return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
}

// The rectangle of the full image (0 to 1, y upward) that the image proper
// occupies: its lower left corner and its size.
template <typename T> struct Image_plane
{
    T x = 0;
    T y = 0;
    T width = 1;
    T height = 1;
};

template <typename T> Image_plane<T> build_image_plane(const model::Plane& p)
{
    return {static_cast<T>(p.x), static_cast<T>(p.y), static_cast<T>(p.width), static_cast<T>(p.height)};
}

enum class Projection_kind : std::int32_t
{
    No_projection = 0,
    Rectilinear = 1,
    Equirectangular = 2,
    Fisheye_equidistant = 3,
    Fisheye_equisolid = 4,
    Fisheye_stereographic = 5,
};

// Every model value other than 0 to 5 is rectilinear.
inline Projection_kind projection_kind(std::int32_t value)
{
    return value >= 0 && value <= 5 ? static_cast<Projection_kind>(value) : Projection_kind::Rectilinear;
}

// One projection kind with its fields of view (full horizontal v, ratio r,
// vertical) and its scales.
template <typename T> struct Projection_stage
{
    Projection_kind kind = Projection_kind::No_projection;
    T value = 0;
    T ratio = 0;
    T horizontal = 0;
    T vertical = 0;
    T sx = 0;
    T sy = 0;
};

template <typename T> Projection_stage<T> build_projection_stage(std::int32_t projection, T v, T r)
{
    Projection_stage<T> s;
    s.kind = projection_kind(projection);
    s.value = v;
    s.ratio = r;
    s.horizontal = v;
    const T half = T(0.5);
    switch (s.kind)
    {
    case Projection_kind::No_projection:
        break;
    case Projection_kind::Equirectangular:
        s.vertical = v * r;
        s.sx = v * half;
        s.sy = (v * r) * half;
        break;
    case Projection_kind::Fisheye_equidistant:
        s.vertical = ((v * half) * r) * T(2);
        s.sx = v * half;
        s.sy = (((v * half) * r) * T(2)) * half;
        break;
    case Projection_kind::Fisheye_equisolid: {
        const T alpha = std::asin(((T(2) * std::sin(v * T(0.25))) * r) * half);
        s.vertical = T(4) * alpha;
        s.sx = T(2) * std::sin(v * T(0.25));
        s.sy = T(2) * std::sin(alpha);
        break;
    }
    case Projection_kind::Fisheye_stereographic: {
        const T alpha = std::atan(((T(2) * std::tan(v * T(0.25))) * r) * half);
        s.vertical = T(4) * alpha;
        s.sx = T(2) * std::tan(v * T(0.25));
        s.sy = T(2) * std::tan(alpha);
        break;
    }
    case Projection_kind::Rectilinear: {
        const T alpha = std::atan(std::tan(v * half) * r);
        s.vertical = T(2) * alpha;
        s.sx = std::tan(v * half);
        s.sy = std::tan(alpha);
        break;
    }
    }
    return s;
}

template <typename T> Projection_stage<T> build_projection_stage(const model::Intrinsic& intrinsic)
{
    return build_projection_stage<T>(intrinsic.projection, static_cast<T>(intrinsic.fov.value),
                                     static_cast<T>(intrinsic.fov.ratio));
}

// The three roots of c3 t^3 + c2 t^2 + c1 t + c0 = 0; roots not found are 0.
template <typename T> std::array<T, 3> solve_cubic(T c0, T c1, T c2, T c3)
{
    std::array<T, 3> t{T(0), T(0), T(0)};
    if (c3 == T(0))
    {
        if (c2 != T(0))
        {
            const T d = c1 * c1 - (c2 * T(4)) * c0;
            if (d >= T(0))
            {
                t[0] = (std::sqrt(d) - c1) / (c2 * T(2));
                t[1] = (-c1 - std::sqrt(d)) / (c2 * T(2));
            }
        }
        else if (c1 != T(0))
        {
            t[0] = -(c0 / c1);
        }
        return t;
    }
    const T third = T(0.3333333333333333);
    const auto cbrt = [third](T v) -> T {
        if (v == T(0))
            return T(0);
        return v > T(0) ? std::pow(v, third) : -std::pow(-v, third);
    };
    const T a2 = c2 / c3;
    const T w = a2 * third;
    const T q = (a2 * T(0.07407407407407407) * a2 * a2 - w * (c1 / c3) + c0 / c3) * T(0.5);
    const T p = (c1 / c3 - w * a2) / T(3);
    const T d = q * q + p * p * p;
    const T shift = c2 / (c3 * T(3));
    if (d >= T(0))
    {
        t[0] = cbrt(-q - std::sqrt(d)) + cbrt(std::sqrt(d) - q) - shift;
        return t;
    }
    const T theta = std::acos(-(q / std::sqrt(-(p * p * p))));
    const T m = std::sqrt(-p);
    const T pi_3 = T(1.0471975511965976);
    t[0] = std::cos(theta / T(3)) * (m + m) - shift;
    t[1] = std::cos(theta / T(3) + pi_3) * (m * T(-2)) - shift;
    t[2] = std::cos(theta / T(3) - pi_3) * (m * T(-2)) - shift;
    return t;
}

// Panotools radial distortion: a, b, c, d = 1 - (a + b + c), the field of
// view ratio q and the radius beyond which the radial map folds back.
template <typename T> struct Distortion_stage
{
    T a = 0;
    T b = 0;
    T c = 0;
    T d = 1;
    T q = 1;
    T max_radius = std::numeric_limits<T>::max();
};

// The smallest positive root of the radial map's derivative
// 4a r^3 + 3b r^2 + 2c r + d, or the largest value when none is positive.
template <typename T> T max_radius(T a, T b, T c, T d)
{
    const auto roots = solve_cubic<T>(d, T(2) * c, T(3) * b, T(4) * a);
    T best = std::numeric_limits<T>::max();
    for (const T r : roots)
    {
        if (r > T(0) && r < best)
            best = r;
    }
    return best;
}

template <typename T> Distortion_stage<T> build_distortion_stage(const model::Panotools& p, T ratio)
{
    Distortion_stage<T> s;
    s.a = static_cast<T>(p.a);
    s.b = static_cast<T>(p.b);
    s.c = static_cast<T>(p.c);
    s.d = T(1) - ((s.b + s.a) + s.c);
    s.q = ratio;
    s.max_radius = max_radius(s.a, s.b, s.c, s.d);
    return s;
}

// A 3 x 3 matrix stored column by column (glm's layout).
template <typename T> using Matrix3 = std::array<T, 9>;

template <typename T> Matrix3<T> to_array(const glm::mat<3, 3, T, glm::defaultp>& m)
{
    Matrix3<T> out{};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            out[static_cast<std::size_t>(col * 3 + row)] = m[col][row];
    return out;
}

template <typename T> Matrix3<T> transposed(const Matrix3<T>& m)
{
    return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

// The right-handed rotation by angle about axis, as glm builds it.
template <typename T> glm::mat<3, 3, T, glm::defaultp> axis_rotation(T angle, T ax, T ay, T az)
{
    const glm::mat<4, 4, T, glm::defaultp> r =
        glm::rotate(glm::mat<4, 4, T, glm::defaultp>(T(1)), angle, glm::vec<3, T, glm::defaultp>(ax, ay, az));
    return glm::mat<3, 3, T, glm::defaultp>(r);
}

// The rotation of Euler angles: it maps directions of the rotated frame into
// the world. The order names the rotations in the order in which they act
// (the rightmost factor acts first).
template <typename T> Matrix3<T> euler_rotation(std::int32_t order, T yaw, T pitch, T roll)
{
    const auto z = axis_rotation<T>(yaw, T(0), T(0), T(1));
    const auto x = axis_rotation<T>(pitch, T(1), T(0), T(0));
    const auto y = axis_rotation<T>(-roll, T(0), T(1), T(0));
    switch (order)
    {
    case 0: // RPY
        return to_array<T>(z * x * y);
    case 1: // RYP
        return to_array<T>(x * z * y);
    case 2: // PRY
        return to_array<T>(z * y * x);
    case 3: // PYR
        return to_array<T>(y * z * x);
    case 4: // YRP
        return to_array<T>(x * y * z);
    default: // YPR
        return to_array<T>(y * x * z);
    }
}

// The rotation that a model orientation describes, in the sense of
// euler_rotation: a matrix as the model holds it row by row, a quaternion
// normalised (an all-zero quaternion gives the identity).
template <typename T> Matrix3<T> orientation_rotation(const model::Rotation& rotation)
{
    if (const auto* e = std::get_if<model::Euler>(&rotation))
        return euler_rotation<T>(e->order, static_cast<T>(e->yaw), static_cast<T>(e->pitch),
                                 static_cast<T>(e->roll));
    if (const auto* m = std::get_if<model::Matrix>(&rotation))
    {
        return {static_cast<T>(m->m11), static_cast<T>(m->m21), static_cast<T>(m->m31),
                static_cast<T>(m->m12), static_cast<T>(m->m22), static_cast<T>(m->m32),
                static_cast<T>(m->m13), static_cast<T>(m->m23), static_cast<T>(m->m33)};
    }
    const auto& q = std::get<model::Quaternion>(rotation);
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 0.0) || !std::isfinite(n))
        return {T(1), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(1)};
    const glm::dquat unit(q.w / n, q.x / n, q.y / n, q.z / n);
    const glm::dmat3 m = glm::mat3_cast(unit);
    Matrix3<T> out{};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            out[static_cast<std::size_t>(col * 3 + row)] = static_cast<T>(m[col][row]);
    return out;
}

template <typename T> struct Ray_plane
{
    Point<T> normal;
    T offset = 0;
};

// A position and a rotation; positioned extrinsics aim rays through the
// plane y = 1.
template <typename T> struct Extrinsic_stage
{
    Point<T> position;
    Matrix3<T> rotation{T(1), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(1)};
    Ray_plane<T> plane{{-T(0), T(1), T(0)}, T(-1)};
};

template <typename T> Extrinsic_stage<T> build_extrinsic_stage(const model::Extrinsic& e)
{
    Extrinsic_stage<T> s;
    s.position = {static_cast<T>(e.position.x), static_cast<T>(e.position.y), static_cast<T>(e.position.z)};
    s.rotation = orientation_rotation<T>(e.orientation.rotation);
    return s;
}

// The hit of the ray from origin through second with the plane, or none.
template <typename T> bool intersect_ray_plane(const Ray_plane<T>& plane, const Point<T>& o, const Point<T>& q,
                                               Point<T>& hit)
{
    const Point<T> u{q.x - o.x, q.y - o.y, q.z - o.z};
    const Ray_plane<T>& pl = plane;
    const T m = -(u.y) * pl.normal.y + -(u.x) * pl.normal.x + -(u.z) * pl.normal.z;
    if (std::abs(m) <= std::numeric_limits<T>::min())
        return false;
    const T t = (pl.offset + pl.normal.z * o.z + (pl.normal.y * o.y + o.x * pl.normal.x)) / m;
    if (t < T(0))
        return false;
    hit = {o.x + t * u.x, o.y + t * u.y, o.z + t * u.z};
    return true;
}

template <typename T> inline Point<T> multiply_stored(const Matrix3<T>& m, const Point<T>& v)
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

template <typename T> inline bool has_position(const Extrinsic_stage<T>& s)
{
    return std::abs(s.position.x) > T(0) || std::abs(s.position.y) > T(0) || std::abs(s.position.z) > T(0);
}

template <typename T> inline T length(const Point<T>& p)
{
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

// View side: the stage's matrix has been transposed when the chain was built,
// so the stored-order product is R v for the view rotation R.
template <typename T> Point<T> extrinsic_to_world(const Extrinsic_stage<T>& s, const Point<T>& v)
{
    if (has_nan(v))
        return v;
    const Point<T> w = multiply_stored(s.rotation, v);
    if (!has_position(s))
        return w;
    Point<T> hit;
    const Point<T> through{s.position.x + w.x, s.position.y + w.y, s.position.z + w.z};
    if (!intersect_ray_plane(s.plane, s.position, through, hit))
        return nan_point<T>();
    const T n = length(hit);
    return {hit.x / n, hit.y / n, hit.z / n};
}

// Camera side: the stage's matrix as built, so the product is R^T u.
template <typename T> Point<T> world_to_extrinsic(const Extrinsic_stage<T>& s, const Point<T>& world)
{
    if (has_nan(world))
        return world;
    Point<T> u = world;
    if (has_position(s))
    {
        Point<T> hit;
        if (!intersect_ray_plane(s.plane, Point<T>{}, world, hit))
            return nan_point<T>();
        const Point<T> d{hit.x - s.position.x, hit.y - s.position.y, hit.z - s.position.z};
        const T n = length(d);
        u = {d.x / n, d.y / n, d.z / n};
    }
    return multiply_stored(s.rotation, u);
}

template <typename T> inline bool outside_unit(const Point<T>& p)
{
    return p.x < T(-1) || p.x > T(1) || p.y < T(-1) || p.y > T(1) || p.z < T(-1) || p.z > T(1);
}

// Output point of the full view image to the view's image proper.
template <typename T> Point<T> to_view_plane(const Image_plane<T>& plane, const Point<T>& p)
{
    if (has_nan(p))
        return p;
    const Point<T> r{(p.x - (T(2) * plane.x - T(1))) * (T(1) / plane.width) - T(1),
                     (p.y - (T(2) * plane.y - T(1))) * (T(1) / plane.height) - T(1), T(0)};
    return outside_unit(r) ? nan_point<T>() : r;
}

// Point of the camera's image proper to the full camera image.
template <typename T> Point<T> from_camera_plane(const Image_plane<T>& plane, const Point<T>& p)
{
    if (has_nan(p))
        return p;
    const Point<T> r{(p.x + T(1)) * plane.width + T(2) * plane.x - T(1),
                     (p.y + T(1)) * plane.height + T(2) * plane.y - T(1), T(0)};
    return outside_unit(r) ? nan_point<T>() : r;
}

template <typename T> inline Point<T> direction_of(T image_longitude, T latitude)
{
    return {-std::sin(image_longitude) * std::cos(latitude), std::cos(image_longitude) * std::cos(latitude),
            std::sin(latitude)};
}

template <typename T> Point<T> image_to_direction(const Projection_stage<T>& s, const Point<T>& p)
{
    if (has_nan(p))
        return p;
    const T tiny = std::numeric_limits<T>::min();
    T lon = 0;
    T lat = 0;
    switch (s.kind)
    {
    case Projection_kind::No_projection:
        return p;
    case Projection_kind::Equirectangular:
        lon = p.x * s.sx;
        lat = p.y * s.sy;
        break;
    case Projection_kind::Fisheye_equidistant: {
        const T x = p.x * s.sx;
        const T y = p.y * s.sy;
        const T rho = std::sqrt(x * x + y * y + p.z * p.z);
        if (rho > tiny)
        {
            if (!(s.sx > rho))
                return nan_point<T>();
            lon = std::atan2(x * std::sin(rho), rho * std::cos(rho));
            lat = std::asin(std::sin(rho) * y / rho);
        }
        break;
    }
    case Projection_kind::Fisheye_equisolid:
    case Projection_kind::Fisheye_stereographic: {
        const T x = p.x * s.sx;
        const T y = p.y * s.sx;
        const T z = p.z * s.sx;
        const T rho = std::sqrt(x * x + y * y + z * z);
        if (rho > tiny)
        {
            if (!(s.sx > rho))
                return nan_point<T>();
            const T gamma = s.kind == Projection_kind::Fisheye_equisolid ? T(2) * std::asin(rho * T(0.5))
                                                                         : T(2) * std::atan2(rho, T(2));
            lon = std::atan2(x * std::sin(gamma), rho * std::cos(gamma));
            lat = std::asin(std::sin(gamma) * y / rho);
        }
        break;
    }
    case Projection_kind::Rectilinear: {
        const T x = p.x * s.sx;
        const T y = p.y * s.sy;
        const T rho = std::sqrt(y * y + x * x + p.z * p.z);
        const T gamma = std::atan(rho);
        lon = std::atan2(std::sin(gamma) * x, std::cos(gamma) * rho);
        lat = rho > T(0) ? std::asin(y * std::sin(gamma) / rho) : T(0);
        break;
    }
    }
    return direction_of(lon, lat);
}

template <typename T> Point<T> direction_to_image(const Projection_stage<T>& s, const Point<T>& p)
{
    if (has_nan(p))
        return s.kind == Projection_kind::Fisheye_equidistant ? nan_point<T>() : p;
    const T tiny = std::numeric_limits<T>::min();
    const T n = std::sqrt(p.y * p.y + p.x * p.x + p.z * p.z);
    const T lon = std::atan2(p.x / n, p.y / n);
    const T lat = std::asin(p.z / n);
    switch (s.kind)
    {
    case Projection_kind::No_projection:
        return {p.x, p.y, T(0)};
    case Projection_kind::Equirectangular:
        return {-lon / s.sx, lat / s.sy, T(0)};
    case Projection_kind::Fisheye_equidistant: {
        if (std::abs(lon) > s.horizontal || std::abs(lat) > s.vertical)
            return nan_point<T>();
        const T c = std::acos(std::cos(-lon) * std::cos(lat));
        const T sc = std::sin(c);
        if (!(std::abs(sc) >= tiny))
            return nan_point<T>();
        return {std::sin(-lon) * (std::cos(lat) * (c / sc)) / s.sx, (c / sc) * std::sin(lat) / s.sy, T(0)};
    }
    case Projection_kind::Fisheye_equisolid:
    case Projection_kind::Fisheye_stereographic: {
        if (std::abs(lon) > s.horizontal)
            return nan_point<T>();
        const T k = std::cos(-lon) * std::cos(lat) + T(1);
        if (!(std::abs(k) >= tiny))
            return nan_point<T>();
        const T a = s.kind == Projection_kind::Fisheye_equisolid ? std::sqrt(T(2) / k) : T(2) / k;
        return {std::sin(-lon) * (a * std::cos(lat)) / s.sx, std::sin(lat) * a / s.sx, T(0) / s.sx};
    }
    case Projection_kind::Rectilinear: {
        const T half_pi = T(1.5707963267948966);
        if (std::abs(lat) > half_pi || std::abs(lon) > half_pi)
            return nan_point<T>();
        return {std::tan(-lon) / s.sx, std::tan(lat) / std::cos(-lon) / s.sy, T(0)};
    }
    }
    return nan_point<T>();
}

template <typename T> Point<T> distort(const Distortion_stage<T>& s, const Point<T>& p)
{
    if (!(std::abs(s.a) > T(0) || std::abs(s.b) > T(0) || std::abs(s.c) > T(0)) || has_nan(p))
        return p;
    const T x = p.x / s.q;
    const T rho = std::sqrt(p.y * p.y + x * x + p.z * p.z);
    if (rho >= s.max_radius)
        return nan_point<T>();
    const T f = ((s.a * rho + s.b) * rho + s.c) * rho + s.d;
    return {x * f * s.q, p.y * f, p.z * f};
}

} // namespace keldo::prj::math
