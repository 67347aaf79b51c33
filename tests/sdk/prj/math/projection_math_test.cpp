/*
 * Tests the projection maths stage by stage, then the whole view chain in float against the same
 * chain in double. Each stage is a small struct, filled by a build function or by hand, that free
 * functions apply to a point. A point that cannot be mapped comes back as not-a-number instead of
 * an error, so has_nan is the test for refusal throughout. Forward is +y, and a positive image x
 * lies towards negative direction x.
 */
#include "keldo/prj/math/projection_chain.h"
#include "keldo/prj/math/projection_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
using namespace keldo::prj::math;
namespace model = keldo::prj::model;

constexpr double pi = 3.141592653589793;

// Coefficients run from the constant up: the first row is -6 + 11x - 6x^2 + x^3 = (x-1)(x-2)(x-3).
// Slots without a real root hold 0, so 2 + x gives -2 and two zeros, and 1 + x^2 gives three
// zeros.
TEST(Projection_math, solve_cubic_table)
{
    struct Case
    {
        double c0, c1, c2, c3;
        std::array<double, 3> roots; // sorted
    };
    const Case cases[] = {
        {-6, 11, -6, 1, {1, 2, 3}},
        {1, 0, 0, 0, {0, 0, 0}},
        {2, 1, 0, 0, {-2, 0, 0}},
        {1, 0, 1, 0, {0, 0, 0}},
        {-4, 0, 1, 0, {-2, 0, 2}},
    };
    for (const auto& c : cases)
    {
        auto r = solve_cubic(c.c0, c.c1, c.c2, c.c3);
        // The table lists its roots in ascending order, so sorting keeps the test independent of
        // the order in which the solver returns them.
        std::sort(r.begin(), r.end());
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(r[i], c.roots[i], 1e-9) << c.c0 << " " << c.c1 << " " << c.c2 << " " << c.c3;
    }
}

TEST(Projection_math, distortion_radius_limit_and_identity)
{
    // The fourth coefficient is 1 - (a + b + c), here 1.01, which keeps radius 1 in place. The
    // limit is where the slope of 1.01 r - 0.01 r^3 reaches zero: 1.01 = 0.03 r^2, so r is about
    // 5.80. Radius 6 is therefore refused and 5 is kept.
    const auto s = build_distortion_stage<double>(model::Panotools{0.0, -0.01, 0.0}, 1.0);
    EXPECT_DOUBLE_EQ(s.d, 1.01);
    EXPECT_NEAR(s.max_radius, std::sqrt(1.01 / 0.03), 1e-12);
    EXPECT_NEAR(s.max_radius, 5.8023, 1e-4);
    EXPECT_TRUE(has_nan(distort(s, Point<double>{6.0, 0.0, 0.0})));
    EXPECT_FALSE(has_nan(distort(s, Point<double>{5.0, 0.0, 0.0})));

    // No coefficients: unchanged whatever the ratio and limit.
    Distortion_stage<double> none;
    // The point's radius is about 0.81, far past this limit of 0.1, so applying the limit would
    // turn it into not-a-number.
    none.q = 3.0;
    none.max_radius = 0.1;
    const Point<double> p{0.7, -0.4, 0.0};
    const auto out = distort(none, p);
    EXPECT_EQ(out.x, p.x);
    EXPECT_EQ(out.y, p.y);
    // Without positive root the limit is the largest double.
    EXPECT_EQ(build_distortion_stage<double>(model::Panotools{0.0, 0.0, 0.0}, 1.0).max_radius,
              std::numeric_limits<double>::max());
}

TEST(Projection_math, euler_rotation)
{
    // Zero angles must give the identity in each of the seven orders 0 to 6. The diagonal of the
    // flat 3x3 array is at indices 0, 4 and 8, hence i % 4.
    for (int order = 0; order < 7; ++order)
    {
        const auto m = euler_rotation<double>(order, 0.0, 0.0, 0.0);
        for (int i = 0; i < 9; ++i)
            EXPECT_DOUBLE_EQ(m[static_cast<std::size_t>(i)], (i % 4 == 0) ? 1.0 : 0.0) << order;
    }
    Extrinsic_stage<double> s;
    // A yaw of 90 degrees turns forward (0, 1, 0) to (-1, 0, 0), which fixes the sign of yaw.
    // Leaving out the transposition would turn it to +x.
    s.rotation = transposed(euler_rotation<double>(0, pi / 2, 0.0, 0.0)); // view side: R v
    const auto v = extrinsic_to_world(s, Point<double>{0.0, 1.0, 0.0});
    EXPECT_NEAR(v.x, -1.0, 1e-12);
    EXPECT_NEAR(v.y, 0.0, 1e-12);
    EXPECT_NEAR(v.z, 0.0, 1e-12);
}

TEST(Projection_math, matrix_and_quaternion_orientations_are_their_rotation)
{
    const model::Euler euler{0, 0.3, -0.2, 0.4};
    const auto expected = orientation_rotation<double>(euler);
    // The matrix row by row as the model holds it.
    model::Matrix m;
    // The flat array is column-major, with row r and column c at c * 3 + r. So m12, row 0 and
    // column 1, reads index 3, and m21 reads index 1.
    m.m11 = expected[0];
    m.m12 = expected[3];
    m.m13 = expected[6];
    m.m21 = expected[1];
    m.m22 = expected[4];
    m.m23 = expected[7];
    m.m31 = expected[2];
    m.m32 = expected[5];
    m.m33 = expected[8];
    const auto from_matrix = orientation_rotation<double>(m);
    // The same rotation as a quaternion (glm), scaled: it is normalised.
    glm::dmat3 g;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            g[c][r] = expected[static_cast<std::size_t>(c * 3 + r)];
    const glm::dquat q = glm::quat_cast(g);
    const auto from_quaternion = orientation_rotation<double>(model::Quaternion{2 * q.x, 2 * q.y, 2 * q.z, 2 * q.w});
    for (std::size_t i = 0; i < 9; ++i)
    {
        // The matrix is only rearranged, so it must agree almost to the last bit; the quaternion
        // goes through a conversion and a normalisation, which round.
        EXPECT_NEAR(from_matrix[i], expected[i], 1e-15);
        EXPECT_NEAR(from_quaternion[i], expected[i], 1e-12);
    }
}

TEST(Projection_math, ray_plane_cases)
{
    // The plane is given by its normal and offset, n.p - 1 = 0, so it lies at y = 1. The direction
    // need not have unit length: (0, 2, 0) hits at half its length. A plane behind the origin and
    // a ray parallel to the plane are both no hit.
    const Ray_plane<double> plane{{-0.0, 1.0, 0.0}, -1.0};
    Point<double> hit;
    ASSERT_TRUE(intersect_ray_plane(plane, {0, 0, 0}, {0, 2, 0}, hit));
    EXPECT_DOUBLE_EQ(hit.y, 1.0);
    EXPECT_FALSE(intersect_ray_plane(plane, {0, 0, 0}, {0, -1, 0}, hit));
    EXPECT_FALSE(intersect_ray_plane(plane, {0, 0, 0}, {1, 0, 0}, hit));

    Extrinsic_stage<double> s;
    // A shifted position moves the point where the ray meets the plane y = 1: (0, 1, 0) becomes
    // (0, 1, 0.5), which is then scaled back to unit length by 1 / sqrt(1.25).
    s.position = {0.0, 0.0, 0.5};
    const auto d = extrinsic_to_world(s, Point<double>{0.0, 1.0, 0.0});
    const double n = std::sqrt(1.25);
    EXPECT_NEAR(d.x, 0.0, 1e-15);
    EXPECT_NEAR(d.y, 1.0 / n, 1e-15);
    EXPECT_NEAR(d.z, 0.5 / n, 1e-15);
    // A ray away from the plane is no point.
    EXPECT_TRUE(has_nan(extrinsic_to_world(s, Point<double>{0.0, -1.0, 0.0})));
    EXPECT_TRUE(has_nan(world_to_extrinsic(s, Point<double>{0.0, -1.0, 0.0})));
}

TEST(Projection_math, image_planes_refuse_outside_and_invert)
{
    // The plane is x, y, width and height as fractions of the full image, while points run from -1
    // to 1. Local x = 0.3 is the fraction 0.65, so 0.25 + 0.5 * 0.65 = 0.575 of the full width, or
    // 0.15. The refused -0.9 is the fraction 0.05, left of 0.25.
    const Image_plane<double> plane{0.25, 0.1, 0.5, 0.8};
    const Point<double> p{0.3, -0.6, 0.0};
    const auto full = from_camera_plane(plane, p);
    const auto back = to_view_plane(plane, full);
    EXPECT_NEAR(back.x, p.x, 1e-12);
    EXPECT_NEAR(back.y, p.y, 1e-12);
    EXPECT_TRUE(has_nan(to_view_plane(plane, Point<double>{-0.9, 0.0, 0.0})));
    EXPECT_FALSE(has_nan(to_view_plane(Image_plane<double>{}, Point<double>{-1.0, 1.0, 0.0})));
}

TEST(Projection_math, scales_and_edge_points)
{
    // For kind 1 the x scale is tan(fov / 2) = 1, and the y scale is that times the ratio. Image x
    // = 1 is thus 45 degrees off the axis. A direction pointing backwards has no image.
    const auto rect = build_projection_stage<double>(1, pi / 2, 0.75);
    EXPECT_NEAR(rect.sx, 1.0, 1e-15);
    EXPECT_NEAR(rect.sy, 0.75, 1e-15);
    const auto d = image_to_direction(rect, Point<double>{1, 0, 0});
    EXPECT_NEAR(d.x, -1 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(d.y, 1 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(direction_to_image(rect, d).x, 1.0, 1e-12);
    EXPECT_TRUE(has_nan(direction_to_image(rect, Point<double>{0, -1, 0})));

    // Kind 2 scales by angle: half of 2 pi across, and that times 0.5 upwards. The top edge is
    // therefore latitude pi / 2, where every longitude meets at z = 1.
    const auto equi = build_projection_stage<double>(2, 2 * pi, 0.5);
    EXPECT_DOUBLE_EQ(equi.sx, pi);
    EXPECT_DOUBLE_EQ(equi.sy, pi / 2);
    const auto zenith = image_to_direction(equi, Point<double>{1, 1, 0});
    EXPECT_NEAR(zenith.z, 1.0, 1e-12);
    const auto centre = direction_to_image(equi, Point<double>{0, 1, 0});
    EXPECT_EQ(centre.x, 0.0);
    EXPECT_EQ(centre.y, 0.0);

    // The centre of a fisheye image gives the forward direction, but forward gives no image point
    // back, so the two directions are not symmetric there. The rim of the circle itself counts as
    // outside.
    const auto fish = build_projection_stage<double>(3, pi, 1.0);
    const auto forward = image_to_direction(fish, Point<double>{0, 0, 0});
    EXPECT_EQ(forward.y, 1.0);
    EXPECT_TRUE(has_nan(direction_to_image(fish, Point<double>{0, 1, 0})));
    EXPECT_TRUE(has_nan(image_to_direction(fish, Point<double>{1, 0, 0}))); // rho == sx
    // Unknown kinds are rectilinear; every kind but none turns (0,0,0) into no point.
    EXPECT_EQ(build_projection_stage<double>(17, 1.0, 1.0).kind, Projection_kind::Rectilinear);
    for (int k = 1; k <= 5; ++k)
        EXPECT_TRUE(has_nan(direction_to_image(build_projection_stage<double>(k, 2.0, 1.0), Point<double>{})))
            << k;
}

// Image -> direction -> image for every projection kind, in both precisions.
template <typename T> void round_trip(double tolerance)
{
    struct Case
    {
        int kind;
        double fov;
        double ratio;
    };
    const Case cases[] = {{0, 1.0, 1.0}, {1, 1.8, 0.75}, {2, 2 * pi, 0.5},
                          {3, 3.0, 0.8}, {4, 3.0, 0.7},  {5, 3.0, 0.6}};
    for (const auto& c : cases)
    {
        const auto s = build_projection_stage<T>(c.kind, static_cast<T>(c.fov), static_cast<T>(c.ratio));
        for (double x = -0.9; x <= 0.9; x += 0.15)
            for (double y = -0.45; y <= 0.45; y += 0.15)
            {
                // The steps of 0.15 add up rounding errors, so the centre is recognised by a
                // tolerance and not by comparing with zero.
                if (std::abs(x) < 1e-9 && std::abs(y) < 1e-9)
                    continue; // the equidistant axis is refused by design
                const Point<T> p{static_cast<T>(x), static_cast<T>(y), T(0)};
                const auto d = image_to_direction(s, p);
                // Only kinds 3 and up may refuse a grid point; for the others a refusal fails the
                // assertion below.
                if (c.kind >= 3 && has_nan(d))
                    continue; // outside the fisheye circle
                ASSERT_FALSE(has_nan(d)) << c.kind << " " << x << " " << y;
                const auto back = direction_to_image(s, d);
                ASSERT_FALSE(has_nan(back)) << c.kind << " " << x << " " << y;
                EXPECT_NEAR(back.x, p.x, tolerance) << c.kind << " " << x << " " << y;
                EXPECT_NEAR(back.y, p.y, tolerance) << c.kind << " " << x << " " << y;
            }
    }
}

TEST(Projection_math, image_direction_image_round_trip_double)
{
    round_trip<double>(1e-9);
}

TEST(Projection_math, image_direction_image_round_trip_float)
{
    round_trip<float>(2e-4);
}

TEST(View_projection_chain, float_chain_follows_the_double_one)
{
    auto view = std::make_shared<model::View>();
    view->intrinsic = std::make_shared<model::Intrinsic>();
    view->intrinsic->projection = 1;
    view->intrinsic->fov = {false, 1.5, 0.6};
    view->extrinsic = std::make_shared<model::Extrinsic>();
    view->extrinsic->orientation.rotation = model::Euler{0, 0.4, 0.1, -0.3};
    const keldo::prj::View_projection_chain f(*view);
    const Projection_chain<double> d(*view);
    // Steps of 0.25 are exact in float, so both chains receive identical inputs and only their
    // arithmetic can differ.
    for (float x = -1.0f; x <= 1.0f; x += 0.25f)
        for (float y = -1.0f; y <= 1.0f; y += 0.25f)
        {
            const auto a = f.to_direction({x, y, 0.0f});
            const auto b = d.to_direction({x, y, 0.0});
            EXPECT_NEAR(a.x, b.x, 1e-5);
            EXPECT_NEAR(a.y, b.y, 1e-5);
            EXPECT_NEAR(a.z, b.z, 1e-5);
        }
    // The centre looks along the view's yaw.
    const auto centre = d.to_direction({0.0, 0.0, 0.0});
    // Forward under yaw w and pitch p is (-sin w cos p, cos w cos p, sin p), so this quotient
    // gives the yaw whatever the pitch, and a roll leaves the axis alone.
    EXPECT_NEAR(std::atan2(-centre.x, centre.y), 0.4, 1e-12);
    // Outside the view's image plane there is no direction.
    view->image_plane = {false, 0.0, 0.0, 0.5, 1.0};
    // x = 0.5 is the fraction 0.75 of the width, beyond the 0.5 that the plane covers.
    EXPECT_TRUE(has_nan(keldo::prj::View_projection_chain(*view).to_direction({0.5f, 0.0f, 0.0f})));
}

} // namespace
