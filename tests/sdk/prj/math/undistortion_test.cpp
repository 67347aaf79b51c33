// The numerical inverse of the radial distortion against the forward map, on
// points across the camera image and at the radius limit.
#include "keldo/prj/math/undistortion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace keldo::prj::math;
namespace model = keldo::prj::model;

// Coefficients of one radial distortion and the image's width to height ratio, which also
// stretches the test grid in x.
struct Lens
{
    const char* name;
    double a, b, c, ratio;
};

// In the barrel row the fourth coefficient becomes 1.05, so the corner at radius 1.414 moves to
// 1.414 * (1.05 - 0.05 * 2), about 1.344, and the inverse must bring it back.
const Lens lenses[] = {
    {"barrel", 0.0, -0.05, 0.0, 1.0},
    {"pincushion", 0.0, 0.04, 0.0, 1.0},
    {"mixed_wide", 0.01, -0.08, 0.02, 16.0 / 9.0},
    {"strong_barrel", -0.02, 0.05, -0.2, 4.0 / 3.0},
    {"only_a", 0.03, 0.0, 0.0, 1.0},
};

TEST(Undistortion, inverts_the_forward_map_across_the_image)
{
    for (const auto& lens : lenses)
    {
        SCOPED_TRACE(lens.name);
        const auto s = build_distortion_stage<double>(model::Panotools{lens.a, lens.b, lens.c}, lens.ratio);
        int checked = 0;
        for (double x = -1.0; x <= 1.0001; x += 0.125)
            for (double y = -1.0; y <= 1.0001; y += 0.125)
            {
                const Point<double> p{x * lens.ratio, y, 0.0};
                const auto d = distort(s, p);
                // The forward map refuses a radius past its limit, which leaves nothing to invert.
                if (has_nan(d))
                    continue;
                const auto back = undistort(s, d);
                ASSERT_FALSE(has_nan(back)) << x << ", " << y;
                EXPECT_NEAR(back.x, p.x, 1e-8) << x << ", " << y;
                EXPECT_NEAR(back.y, p.y, 1e-8) << x << ", " << y;
                EXPECT_NEAR(back.z, 0.0, 1e-12);
                ++checked;
            }
        // The grid has 17 x 17 = 289 points. Without this count a lens that refused nearly all of
        // them would still pass.
        EXPECT_GT(checked, 200);
    }
}

TEST(Undistortion, distorting_the_inverse_returns_the_point)
{
    const auto s = build_distortion_stage<double>(model::Panotools{0.01, -0.08, 0.02}, 1.5);
    for (double x = -1.0; x <= 1.0001; x += 0.25)
        for (double y = -1.0; y <= 1.0001; y += 0.25)
        {
            const auto u = undistort(s, Point<double>{x, y, 0.0});
            // Here the grid holds distorted points, and each must have an inverse; none is
            // skipped.
            ASSERT_FALSE(has_nan(u)) << x << ", " << y;
            const auto d = distort(s, u);
            EXPECT_NEAR(d.x, x, 1e-8);
            EXPECT_NEAR(d.y, y, 1e-8);
        }
}

TEST(Undistortion, radius_limit_centre_and_pass_through)
{
    // b = -0.01: the map r (1 - 0.01 r^2 ...) stops rising at max_radius;
    // points whose radius reaches its image have no inverse.
    const auto s = build_distortion_stage<double>(model::Panotools{0.0, -0.01, 0.0}, 1.0);
    // A finite limit is needed for the peak below: with r about 5.80 the largest distorted radius
    // is about 3.91.
    ASSERT_LT(s.max_radius, 10.0);
    const double r = s.max_radius;
    const double peak = r * (((s.a * r + s.b) * r + s.c) * r + s.d);
    EXPECT_TRUE(has_nan(undistort(s, Point<double>{peak * 1.001, 0.0, 0.0})));
    EXPECT_TRUE(has_nan(undistort(s, Point<double>{0.0, 100.0, 0.0})));
    const auto near = undistort(s, Point<double>{peak * 0.999, 0.0, 0.0});
    ASSERT_FALSE(has_nan(near));
    // Just under the peak two radii give the same distorted value, about 5.65 and 5.95. Only the
    // smaller lies on the rising part of the map, so that is the one to return.
    EXPECT_LT(near.x, s.max_radius);
    // The curve is nearly flat here, so the result is checked through the forward map.
    EXPECT_NEAR(distort(s, near).x, peak * 0.999, 1e-8);

    // At radius zero a scale found by dividing two radii would be 0 / 0, so the centre needs a
    // result of exactly zero.
    const auto centre = undistort(s, Point<double>{0.0, 0.0, 0.0});
    EXPECT_EQ(centre.x, 0.0);
    EXPECT_EQ(centre.y, 0.0);

    EXPECT_TRUE(has_nan(undistort(s, nan_point<double>())));
    EXPECT_TRUE(has_nan(undistort(s, Point<double>{INFINITY, 0.0, 0.0})));

    const auto none = build_distortion_stage<double>(model::Panotools{0.0, 0.0, 0.0}, 1.0);
    const auto same = undistort(none, Point<double>{0.3, -0.7, 0.0});
    EXPECT_EQ(same.x, 0.3);
    EXPECT_EQ(same.y, -0.7);
}

} // namespace
