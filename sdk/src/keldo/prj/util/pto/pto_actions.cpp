/*
 * Turns the parsed values of a project script into a pto_context. Panorama actions write straight
 * into the context, while image actions write into the last entry of its camera list, so
 * inc_camera must run for an image before that image's values. Value actions overwrite single
 * settings, converting angles to radians and format numbers to the model's projection numbers.
 * Link actions instead replace a whole intrinsic, extrinsic or photometric part with that of a
 * record already in the list, so the order of calls decides what remains.
 */
#include "keldo/prj/util/pto/pto_actions.h"

#include "keldo/prj/angles.h"

#include <algorithm>
#include <stdexcept>

namespace keldo::prj::util::pto
{

namespace
{

pto_camera& current(pto_context& context)
{
    // back() has no valid result on an empty list, so an image value before the first inc_camera
    // ends in an exception.
    if (context.cameras.empty())
        throw std::runtime_error("pto image values before any image line.");
    return context.cameras.back();
}

// Never a record outside those read so far.
pto_camera& linked(pto_context& context, int record)
{
    // The negative test comes before the cast to an unsigned type. With three records, 0 to 2 pass
    // and 3 throws; 2 is then the current image itself.
    if (record < 0 || static_cast<std::size_t>(record) >= context.cameras.size())
        throw std::runtime_error("pto link to image " + std::to_string(record) + ", but " +
                                 std::to_string(context.cameras.size()) + " images are read so far.");
    return context.cameras[static_cast<std::size_t>(record)];
}

void share_lens(pto_context& context, int record)
{
    // Projection, field of view, distortion, shift and shear sit together in the intrinsic, so a
    // link for one of them brings all five and replaces lens values set earlier on this image. A
    // bad number throws before the assignment.
    current(context).intrinsic = linked(context, record).intrinsic;
}

} // namespace

void inc_camera::operator()(pto_context& context) const
{
    context.cameras.emplace_back();
}

void add_p_size(pto_context& context, double width, double height)
{
    context.width = width;
    context.height = height;
    // The division is in doubles: 3000 by 1500 gives 0.5.
    context.intrinsic.fov.ratio = height / width;
}

void add_p_projection(pto_context& context, int format)
{
    // Panorama formats: 0 rectilinear, 2 equirectangular, 3 full-frame
    // fisheye, 4 stereographic, 15 equisolid.
    int projection = 0;
    // This table can't be merged with the one for images: format 4 gives 5 here but 2 there. A
    // format without a case gives 0 and doesn't throw.
    switch (format)
    {
    case 0:
        projection = 1;
        break;
    case 2:
        projection = 2;
        break;
    case 3:
        projection = 3;
        break;
    case 4:
        projection = 5;
        break;
    case 15:
        projection = 4;
        break;
    default:
        break;
    }
    context.intrinsic.projection = projection;
}

void add_p_hfov(pto_context& context, double hfov)
{
    context.intrinsic.fov.value = to_radians(hfov);
}

void add_i_size_val(pto_context& context, int width, int height)
{
    current(context).width = width;
    current(context).height = height;
}

void add_i_projection_val(pto_context& context, int format)
{
    // Image formats: 0 rectilinear, 2 circular and 3 full-frame fisheye,
    // 4 equirectangular, 10 stereographic, 21 equisolid.
    int projection = 0;
    switch (format)
    {
    case 0:
        projection = 1;
        break;
    case 2:
    case 3:
        projection = 3;
        break;
    case 4:
        projection = 2;
        break;
    case 10:
        projection = 5;
        break;
    case 21:
        projection = 4;
        break;
    default:
        break;
    }
    current(context).intrinsic->projection = projection;
}

void add_i_projection_lnk(pto_context& context, int record)
{
    share_lens(context, record);
}

void add_i_hfov_val(pto_context& context, double hfov)
{
    current(context).intrinsic->fov.value = to_radians(hfov);
}

void add_i_hfov_lnk(pto_context& context, int record)
{
    share_lens(context, record);
}

void add_i_rotation_val(pto_context& context, double roll, double pitch, double yaw)
{
    // The arguments arrive as roll, pitch, yaw but are stored as yaw, roll, pitch: 0, 90, 180
    // degrees become pi, 0, pi/2 after the leading 0.
    current(context).extrinsic->orientation.rotation =
        model::Euler{0, to_radians(yaw), to_radians(roll), to_radians(pitch)};
}

void add_i_rotation_lnk(pto_context& context, int roll, int, int)
{
    // The first number alone picks the record, and position comes along with rotation. After a
    // rotation link to 0 and then a translation link to 1, both come from 1.
    current(context).extrinsic = linked(context, roll).extrinsic;
}

void add_i_translation_val(pto_context& context, double x, double y, double z)
{
    // The script's y axis is the model's z axis.
    current(context).extrinsic->position = model::Position{false, x, z, y};
}

void add_i_translation_lnk(pto_context& context, int x, int, int)
{
    current(context).extrinsic = linked(context, x).extrinsic;
}

void add_i_radialdistortion_val(pto_context& context, double a, double b, double c)
{
    current(context).intrinsic->distortion = model::Panotools{a, b, c};
}

void add_i_radialdistortion_lnk(pto_context& context, int a, int, int)
{
    share_lens(context, a);
}

void add_i_shift_val(pto_context& context, double d, double e)
{
    // Only x and y are written; the offset's flag keeps its value.
    current(context).intrinsic->offset.x = d;
    current(context).intrinsic->offset.y = e;
}

void add_i_shift_lnk(pto_context& context, int d, int)
{
    share_lens(context, d);
}

void add_i_shear_val(pto_context& context, double g, double t)
{
    current(context).intrinsic->shear.x = g;
    current(context).intrinsic->shear.y = t;
}

void add_i_shear_lnk(pto_context& context, int g, int)
{
    share_lens(context, g);
}

void add_i_radialvigcor_val(pto_context& context, double va, double vb, double vc, double vd, double vx,
                            double vy)
{
    // No correction: a constant factor of 0 or 1 with nothing else.
    if ((va == 0.0 || va == 1.0) && vb == 0.0 && vc == 0.0 && vd == 0.0 && vx == 0.0 && vy == 0.0)
        return;
    // Reached only for a real correction: va 1 with zeros has returned and left the photometric
    // part untouched, while va 1 with vb -0.1 is stored.
    current(context).photometric->vignetting_correction =
        model::Radial{va, vb, vc, vd, model::Offset{false, vx, vy}};
}

void add_i_radialvigcor_lnk(pto_context& context, int va, int, int, int, int, int)
{
    current(context).photometric = linked(context, va).photometric;
}

void add_i_selection_val(pto_context& context, int left, int right, int top, int bottom)
{
    // The largest square centred in the crop; in doubles, so no integer overflows.
    const double l = left, r = right, t = top, b = bottom;
    // For left 100, right 500, top 0, bottom 300, half is 150 and the centre (300, 150), giving a
    // plane at (150, 0) with sides of 300.
    const double half = std::min(r - l, b - t) * 0.5;
    current(context).selection =
        model::Plane{false, (r + l) * 0.5 - half, (b + t) * 0.5 - half, 2 * half, 2 * half};
}

void add_i_img_val(pto_context& context, const std::string& name)
{
    current(context).name = name;
}

} // namespace keldo::prj::util::pto
