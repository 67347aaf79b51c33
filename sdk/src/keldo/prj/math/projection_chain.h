// The projection chain of one model view: the view's image plane, intrinsic
// and extrinsic, and, when the view has a camera, the camera's forward model,
// in the scalar type of its user (the CPU renderer double, the GUI float).
#pragma once

#include "keldo/prj/math/projection_math.h"

#include <optional>

namespace keldo::prj::math
{

// The geometry of a camera: its extrinsic, projection, optional distortion,
// the shear-shift matrix (single precision, column by column) and its image
// plane.
template <typename T> struct Camera_geometry
{
    Extrinsic_stage<T> extrinsic;
    Projection_stage<T> projection;
    std::optional<Distortion_stage<T>> distortion;
    std::array<float, 9> shear_shift{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    Image_plane<T> image_plane;
};

// Needs the camera's intrinsic and extrinsic.
template <typename T> Camera_geometry<T> build_camera_geometry(const model::Camera& camera)
{
    Camera_geometry<T> g;
    const model::Intrinsic& in = *camera.intrinsic;
    if (in.distortion)
        g.distortion = build_distortion_stage<T>(std::get<model::Panotools>(*in.distortion),
                                                 static_cast<T>(in.fov.ratio));
    g.projection = build_projection_stage<T>(in);
    const auto f = [](double v) { return static_cast<float>(v); };
    g.shear_shift = {1.0f,           f(in.shear.x),  0.0f, f(in.shear.y), 1.0f, 0.0f,
                     2.0f * f(in.offset.x), 2.0f * f(in.offset.y), 1.0f};
    g.image_plane = build_image_plane<T>(camera.image_plane);
    g.extrinsic = build_extrinsic_stage<T>(*camera.extrinsic);
    return g;
}

// The shear-shift matrix on an image point, in single precision. The point
// enters with 1 as its third coordinate, so that the lens offset moves the
// picture as it does in the shaders.
template <typename T> Point<T> shear_shift(const std::array<float, 9>& m, const Point<T>& p)
{
    const float x = static_cast<float>(p.x);
    const float y = static_cast<float>(p.y);
    const float z = 1.0f;
    return {static_cast<T>(m[0] * x + m[3] * y + m[6] * z), static_cast<T>(m[1] * x + m[4] * y + m[7] * z), p.z};
}

// Direction in the camera's frame to the full camera image's normalised
// coordinates.
template <typename T> Point<T> camera_forward(const Camera_geometry<T>& g, const Point<T>& direction)
{
    Point<T> p = direction_to_image(g.projection, direction);
    if (g.distortion)
        p = distort(*g.distortion, p);
    if (!has_nan(p))
        p = shear_shift(g.shear_shift, p);
    return from_camera_plane(g.image_plane, p);
}

template <typename T> class Projection_chain
{
public:
    Projection_chain() = default;

    // A view without intrinsic passes its image-plane point on as its
    // direction, one without extrinsic its direction as the world direction.
    // The camera takes part when it has an intrinsic and an extrinsic.
    explicit Projection_chain(const model::View& view)
    {
        if (view.camera && view.camera->intrinsic && view.camera->extrinsic)
            camera_ = build_camera_geometry<T>(*view.camera);
        if (view.extrinsic)
        {
            Extrinsic_stage<T> e = build_extrinsic_stage<T>(*view.extrinsic);
            e.rotation = transposed(e.rotation);
            view_extrinsic_ = e;
        }
        if (view.intrinsic)
            view_projection_ = build_projection_stage<T>(*view.intrinsic);
        view_plane_ = build_image_plane<T>(view.image_plane);
    }

    // A point (x, y, 0) of the view's normalised output image to its world
    // direction, or the NaN point outside the view.
    Point<T> to_direction(const Point<T>& output) const
    {
        Point<T> p = to_view_plane(view_plane_, output);
        if (view_projection_)
            p = image_to_direction(*view_projection_, p);
        if (view_extrinsic_)
            p = extrinsic_to_world(*view_extrinsic_, p);
        return p;
    }

    // The output point to the camera image's normalised coordinates (NaN when
    // no camera pixel lies there); without camera the world direction.
    Point<T> to_camera_image(const Point<T>& output) const
    {
        Point<T> p = to_direction(output);
        if (camera_)
            p = camera_forward(*camera_, world_to_extrinsic(camera_->extrinsic, p));
        return p;
    }

    const std::optional<Camera_geometry<T>>& camera() const { return camera_; }

private:
    std::optional<Camera_geometry<T>> camera_;
    std::optional<Extrinsic_stage<T>> view_extrinsic_;
    std::optional<Projection_stage<T>> view_projection_;
    Image_plane<T> view_plane_;
};

// The chain in single precision, for the GUI's scene item.
using View_projection_chain = Projection_chain<float>;

} // namespace keldo::prj::math

namespace keldo::prj
{
using View_projection_chain = math::View_projection_chain;
} // namespace keldo::prj
