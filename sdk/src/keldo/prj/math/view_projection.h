// The forward mapping of a model view: a point of the camera's image to the
// view's output image, the inverse of Projection_chain::to_camera_image. It
// runs the camera stage (camera image to world direction), the rotation stage
// (world to the view's frame), the intrinsic stage (direction to the view's
// image) and the view's image plane; a stage the view lacks passes the point
// on.
#pragma once

#include "keldo/prj/math/projection_chain.h"
#include "keldo/prj/math/undistortion.h"

#include <optional>

namespace keldo::prj::math
{

// The inverse of shear_shift: solves the single-precision matrix's 2 x 2 part
// in T for the point that entered it with third coordinate 1.
template <typename T> Point<T> unshear_shift(const std::array<float, 9>& m, const Point<T>& p)
{
    if (has_nan(p))
        return p;
    const T m0 = m[0], m1 = m[1], m3 = m[3], m4 = m[4];
    const T x = p.x - static_cast<T>(m[6]);
    const T y = p.y - static_cast<T>(m[7]);
    const T det = m0 * m4 - m3 * m1;
    if (!(std::abs(det) > T(0)))
        return nan_point<T>();
    return {(m4 * x - m3 * y) / det, (m0 * y - m1 * x) / det, p.z};
}

// A point of the full camera image to a direction in the camera's frame; the
// inverse of camera_forward before its extrinsic.
template <typename T> Point<T> camera_inverse(const Camera_geometry<T>& g, const Point<T>& image)
{
    Point<T> p = to_view_plane(g.image_plane, image);
    p = unshear_shift(g.shear_shift, p);
    if (g.distortion)
        p = undistort(*g.distortion, p);
    return image_to_direction(g.projection, p);
}

template <typename T> class View_projection
{
  public:
    View_projection() = default;

    // The camera takes part when it has an intrinsic and an extrinsic, as in
    // Projection_chain.
    explicit View_projection(const model::View& view)
    {
        if (view.camera && view.camera->intrinsic && view.camera->extrinsic)
        {
            camera_ = build_camera_geometry<T>(*view.camera);
            // The camera's direction back to the world is the view side of
            // the camera's extrinsic.
            Extrinsic_stage<T> back = camera_->extrinsic;
            back.rotation = transposed(back.rotation);
            camera_to_world_ = back;
        }
        if (view.extrinsic)
            rotation_ = build_extrinsic_stage<T>(*view.extrinsic);
        if (view.intrinsic)
            intrinsic_ = build_projection_stage<T>(*view.intrinsic);
        image_plane_ = build_image_plane<T>(view.image_plane);
    }

    // A point (x, y, 0) of the camera's normalised image (without camera: of
    // the view's own image proper) to the view's normalised output image, or
    // the NaN point when the view does not show it.
    Point<T> map(const Point<T>& point) const
    {
        Point<T> p = point;
        if (camera_)
            p = extrinsic_to_world(*camera_to_world_, camera_inverse(*camera_, p));
        if (rotation_)
            p = world_to_extrinsic(*rotation_, p);
        if (intrinsic_)
            p = direction_to_image(*intrinsic_, p);
        return from_camera_plane(image_plane_, p);
    }

  private:
    std::optional<Camera_geometry<T>> camera_;
    std::optional<Extrinsic_stage<T>> camera_to_world_;
    std::optional<Extrinsic_stage<T>> rotation_;
    std::optional<Projection_stage<T>> intrinsic_;
    Image_plane<T> image_plane_;
};

} // namespace keldo::prj::math
