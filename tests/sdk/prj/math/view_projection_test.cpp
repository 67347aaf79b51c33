// The forward mapping of a view, camera image to view image, against the
// renderer's own inverse mapping (Projection_chain::to_camera_image).
#include "keldo/prj/math/view_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using namespace keldo::prj::math;
namespace model = keldo::prj::model;

// Distortion, offset, shear and pose are all set to values that change the point, so that a stage
// skipped or undone in the wrong order shows up in the round trip.
std::shared_ptr<model::Camera> distorted_camera()
{
    auto camera = std::make_shared<model::Camera>();
    camera->intrinsic = std::make_shared<model::Intrinsic>();
    camera->intrinsic->projection = 1;
    camera->intrinsic->fov = {false, 1.3, 0.75};
    camera->intrinsic->distortion = model::Panotools{0.01, -0.06, 0.02};
    camera->intrinsic->offset = {false, 0.02, -0.01};
    camera->intrinsic->shear = {false, 0.01, -0.02};
    camera->extrinsic = std::make_shared<model::Extrinsic>();
    camera->extrinsic->orientation.rotation = model::Euler{0, 0.2, -0.1, 0.05};
    return camera;
}

// Wider than its camera, 1.8 against 1.3 radians, and turned only slightly away from it, so most
// of the camera image falls inside the view. The distortion belongs to the camera alone.
model::View distorted_view()
{
    model::View view;
    view.intrinsic = std::make_shared<model::Intrinsic>();
    view.intrinsic->projection = 1;
    view.intrinsic->fov = {false, 1.8, 0.75};
    view.extrinsic = std::make_shared<model::Extrinsic>();
    view.extrinsic->orientation.rotation = model::Euler{0, 0.25, -0.05, 0.0};
    view.camera = distorted_camera();
    return view;
}

TEST(View_projection, forward_then_renderer_inverse_returns_the_camera_point)
{
    const auto view = distorted_view();
    const View_projection<double> forward(view);
    const Projection_chain<double> chain(view);
    int mapped = 0;
    for (double x = -0.95; x <= 0.95; x += 0.1)
        for (double y = -0.95; y <= 0.95; y += 0.1)
        {
            const auto out = forward.map({x, y, 0.0});
            // Not-a-number means that the view does not show this camera point.
            if (has_nan(out))
                continue;
            ++mapped;
            // A mapped point must lie inside the output, whose edges are at -1 and 1; the way back
            // through the chain starts from it.
            EXPECT_LE(std::abs(out.x), 1.0);
            EXPECT_LE(std::abs(out.y), 1.0);
            const auto back = chain.to_camera_image(out);
            ASSERT_FALSE(has_nan(back)) << x << ", " << y;
            EXPECT_NEAR(back.x, x, 1e-6) << x << ", " << y;
            EXPECT_NEAR(back.y, y, 1e-6) << x << ", " << y;
        }
    // The wider view shows most of the camera image.
    EXPECT_GT(mapped, 250);
}

TEST(View_projection, missing_stages_pass_the_point_on)
{
    // This view has no camera, intrinsic or extrinsic, and its plane is the full image, so each
    // stage must leave the point as it is.
    const View_projection<double> identity{model::View{}};
    const auto p = identity.map({0.3, -0.4, 0.0});
    EXPECT_DOUBLE_EQ(p.x, 0.3);
    EXPECT_DOUBLE_EQ(p.y, -0.4);

    // Only an image plane: the left half of the output holds the image.
    model::View half;
    half.image_plane = {false, 0.0, 0.0, 0.5, 1.0};
    // The right edge x = 1 is the fraction 1 of the plane, so 0.5 of the output width, which is x
    // = 0.
    const auto q = View_projection<double>(half).map({1.0, 0.0, 0.0});
    EXPECT_DOUBLE_EQ(q.x, 0.0);
    EXPECT_DOUBLE_EQ(q.y, 0.0);
    // And the constructed default stands for a default view.
    EXPECT_DOUBLE_EQ(View_projection<double>().map({0.5, 0.5, 0.0}).x, 0.5);
}

TEST(View_projection, a_point_the_view_does_not_show_is_not_a_number)
{
    auto view = distorted_view();
    // A narrow view turned away from the camera's right edge.
    view.intrinsic->fov = {false, 0.3, 0.75};
    // The view now covers yaw from about -0.45 to -0.15. The camera looks along yaw 0.2, and its
    // point x = 0.9 lies roughly 0.6 further in the positive direction, far outside.
    view.extrinsic->orientation.rotation = model::Euler{0, -0.3, 0.0, 0.0};
    const View_projection<double> forward(view);
    EXPECT_TRUE(has_nan(forward.map({0.9, 0.0, 0.0})));
    EXPECT_TRUE(has_nan(forward.map(nan_point<double>())));
}

TEST(View_projection, unshear_shift_inverts_shear_shift)
{
    // The upper 2x2 part has determinant 1 + 0.03 * 0.02 = 1.0006, so the shear can be undone.
    const std::array<float, 9> m{1.0f, 0.03f, 0.0f, -0.02f, 1.0f, 0.0f, 0.04f, -0.06f, 1.0f};
    for (const Point<double> p : {Point<double>{0.1, 0.2, 0.0}, Point<double>{-0.9, 0.75, 0.0}})
    {
        const auto back = unshear_shift(m, shear_shift(m, p));
        EXPECT_NEAR(back.x, p.x, 1e-6);
        EXPECT_NEAR(back.y, p.y, 1e-6);
    }
    // Here the determinant is 1 * 1 - 1 * 1 = 0: different points share one image, so the inverse
    // refuses.
    const std::array<float, 9> singular{1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(has_nan(unshear_shift(singular, Point<double>{0.1, 0.1, 0.0})));
}

} // namespace
