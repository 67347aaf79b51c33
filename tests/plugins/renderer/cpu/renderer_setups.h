// Projection set-ups of the renderer's tests, in memory and as files.
#pragma once

#include "keldo/prj/model/setup.h"

#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test::renderer
{
namespace m = keldo::prj::model;

inline std::shared_ptr<m::Intrinsic> intrinsic(int projection, double fov, double ratio)
{
    auto in = std::make_shared<m::Intrinsic>();
    in->projection = projection;
    in->fov = {false, fov, ratio};
    return in;
}

// Only the rotation is set; all else in the extrinsic keeps its default. m::Rotation takes any of
// the notations the tests pass: Euler angles, a matrix or a quaternion.
inline std::shared_ptr<m::Extrinsic> extrinsic(m::Rotation rotation)
{
    auto e = std::make_shared<m::Extrinsic>();
    e->orientation.rotation = std::move(rotation);
    return e;
}

// The parts are shared pointers, so a test can still change or reset them through the finished
// view, as the one with the missing extrinsic does.
inline std::shared_ptr<m::Camera> camera(std::shared_ptr<m::Intrinsic> in, std::shared_ptr<m::Extrinsic> ex,
                                         const std::string& source)
{
    auto c = std::make_shared<m::Camera>();
    c->intrinsic = std::move(in);
    c->extrinsic = std::move(ex);
    c->imagery = std::make_shared<m::Imagery>();
    c->imagery->source = m::Extern{source};
    return c;
}

inline std::shared_ptr<m::View> view(std::shared_ptr<m::Intrinsic> in, std::shared_ptr<m::Extrinsic> ex,
                                     std::shared_ptr<m::Camera> cam)
{
    auto v = std::make_shared<m::View>();
    v->intrinsic = std::move(in);
    v->extrinsic = std::move(ex);
    v->camera = std::move(cam);
    return v;
}

// A fisheye camera with yaw, pitch and roll, a lens offset and Panotools
// distortion, seen by a rectilinear view.
inline std::shared_ptr<m::View> fisheye_view(m::Rotation rotation = m::Euler{0, 0.3, 0.15, -0.2},
                                            const std::string& source = "keldo:/pipe?streams=1")
{
    // Every call builds new objects, so changing one view leaves the others as they were.
    auto lens = intrinsic(3, 3.3, 1.0);
    lens->distortion = m::Panotools{0.0, -0.02, 0.01};
    lens->offset = {false, 0.02, -0.015};
    auto cam = camera(lens, extrinsic(rotation), source);
    return view(intrinsic(1, 1.6, 0.75), extrinsic(m::Euler{0, 0.25, 0.0, 0.1}), cam);
}

// Without a size the scene's size stays unset, and the renderer still has to produce output for
// such a set-up.
inline m::Setup setup_of(const std::vector<std::shared_ptr<m::View>>& views, std::optional<m::Size> size = {})
{
    m::Setup setup;
    m::Scene scene;
    for (const auto& v : views)
        scene.views.insert(v);
    scene.size = size;
    // insert copies the scene, so its views and size must be complete before this line.
    setup.scenes.insert(scene);
    return setup;
}

} // namespace keldo::test::renderer
