// The stages that fill a view's Shader_program: the view's and the camera's
// geometry (image planes, projections, extrinsics, distortion) and the
// camera's shear and shift, imagery, mask and vignetting correction. Each
// takes its record and the program, changes the program and returns it.
//
// The stage functions work in the frame mirrored by diag(1, 1, -1), in which
// the rotation Rz(yaw) Rx(-pitch) Ry(+roll) is the CPU renderer's
// Rz(yaw) Rx(+pitch) Ry(-roll): the GUI and the CPU renderer draw one picture
// for one set-up.
#pragma once

#include "keldo/prj/model/elements.h"
#include "keldo/prj/shader/shader_program.h"

#include <array>
#include <variant>

namespace keldo::prj::shader
{

struct Shader_fov
{
    bool dynamic = false;
    double value = 0.0;
    double ratio = 0.0;
};

struct No_projection
{
};
struct Fisheye_equidistant : Shader_fov
{
};
struct Equirectangular : Shader_fov
{
};
struct Fisheye_equisolid : Shader_fov
{
};
struct Rectilinear : Shader_fov
{
};
struct Fisheye_stereographic : Shader_fov
{
};

using Shader_projection_stage = std::variant<No_projection, Fisheye_equidistant, Equirectangular,
                                             Fisheye_equisolid, Rectilinear, Fisheye_stereographic>;

Shader_projection_stage make_projection_stage(const model::Intrinsic& intrinsic);

struct Shader_extrinsic_stage
{
    model::Position position;
    model::Rotation rotation = model::Quaternion{};
    bool rotation_dynamic = false;
};

Shader_extrinsic_stage make_extrinsic_stage(const model::Position& position, const model::Orientation& orientation);

struct Shader_distortion_stage
{
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    float d = 1.0f;
    float ratio = 1.0f;
    float max_radius = 2.8284271f;
};

Shader_distortion_stage make_distortion_stage(const model::Panotools& p, float ratio);

// Column by column, single precision: Rz(yaw) Rx(-pitch) Ry(+roll) in the
// order's product.
std::array<float, 9> euler_to_matrix(const model::Euler& euler);
// The shader-frame matrix of any orientation: for a matrix or a quaternion
// the mirror of its rotation, equal to euler_to_matrix of the same rotation
// given as Euler angles.
std::array<float, 9> rotation_to_matrix(const model::Rotation& rotation);

std::array<float, 3> solve_cubic(float c0, float c1, float c2, float c3);
std::array<float, 3> direction_from_angles(float azimuth, float elevation);
std::array<float, 4> plane_at_direction(const std::array<float, 3>& n);

Shader_program add_extrinsic_helper(Shader_program& program);
Shader_program add_projection_helper(Shader_program& program);

Shader_program apply_fwd_plane(const model::Plane& plane, Shader_program& program);
Shader_program apply_bck_plane(const model::Plane& plane, Shader_program& program);
Shader_program apply_fwd_projection(const Shader_projection_stage& stage, Shader_program& program);
Shader_program apply_bck_projection(const Shader_projection_stage& stage, Shader_program& program);
Shader_program apply_fwd_extrinsic(const Shader_extrinsic_stage& stage, Shader_program& program);
Shader_program apply_bck_extrinsic(const Shader_extrinsic_stage& stage, Shader_program& program);
Shader_program apply_distortion(const Shader_distortion_stage& stage, Shader_program& program);

Mat3 shear_shift_matrix(const model::Offset& offset, const model::Shear& shear);
Shader_program apply_shear_shift(const Mat3& matrix, Shader_program& program);
Shader_program apply_extern_imagery_stage(Shader_program& program);
Shader_program apply_mask_constant(const model::Constant& mask, Shader_program& program);
Shader_program apply_mask_decay(const model::Decay& mask, Shader_program& program);
Shader_program apply_mask_radial(const model::Radial& mask, Shader_program& program);
Shader_program apply_vignetting_radial(const model::Radial& vignetting, Shader_program& program);

template <typename Record> Shader_program pass_through(const Record&, Shader_program& program)
{
    return program;
}

// The whole chain of one view, in the renderer's order: view plane,
// projection and extrinsic; then, with a camera that has an intrinsic and an
// extrinsic, its extrinsic, projection, distortion, shear and shift, image
// plane, imagery, mask and vignetting correction.
Shader_program apply_view_chain(const model::View& view, Shader_program program);

} // namespace keldo::prj::shader
