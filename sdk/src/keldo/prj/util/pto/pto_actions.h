// What the key groups of a project script do to the parse record. The image
// line actions address the newest record (the line being read); a link
// names a record by its 0-based number and must name one read so far (the
// current one included), or the action throws std::runtime_error. Script
// angles are degrees.
#pragma once

#include "keldo/prj/util/pto/pto_context.h"

#include <string>

namespace keldo::prj::util::pto
{

// Appends a default record for a new image line.
struct inc_camera
{
    void operator()(pto_context& context) const;
};

// The panorama ("p" line).
void add_p_size(pto_context& context, double width, double height);
void add_p_projection(pto_context& context, int format);
void add_p_hfov(pto_context& context, double hfov);

// The image lines ("i" lines): values, and links to another record's object.
void add_i_size_val(pto_context& context, int width, int height);
void add_i_projection_val(pto_context& context, int format);
void add_i_projection_lnk(pto_context& context, int record);
void add_i_hfov_val(pto_context& context, double hfov);
void add_i_hfov_lnk(pto_context& context, int record);
void add_i_rotation_val(pto_context& context, double roll, double pitch, double yaw);
void add_i_rotation_lnk(pto_context& context, int roll, int pitch, int yaw);
void add_i_translation_val(pto_context& context, double x, double y, double z);
void add_i_translation_lnk(pto_context& context, int x, int y, int z);
void add_i_radialdistortion_val(pto_context& context, double a, double b, double c);
void add_i_radialdistortion_lnk(pto_context& context, int a, int b, int c);
void add_i_shift_val(pto_context& context, double d, double e);
void add_i_shift_lnk(pto_context& context, int d, int e);
void add_i_shear_val(pto_context& context, double g, double t);
void add_i_shear_lnk(pto_context& context, int g, int t);
void add_i_radialvigcor_val(pto_context& context, double va, double vb, double vc, double vd, double vx,
                            double vy);
void add_i_radialvigcor_lnk(pto_context& context, int va, int vb, int vc, int vd, int vx, int vy);
void add_i_selection_val(pto_context& context, int left, int right, int top, int bottom);
void add_i_img_val(pto_context& context, const std::string& name);

} // namespace keldo::prj::util::pto
