/*
 * Turns the projection model of a view and its camera into GLSL stages in a Shader_program.
 * apply_view_chain follows a point of the view's image out to a direction, back into the camera's
 * image, and on to the photometric weight; each emitted stage adds a function and a statement, so
 * the order of the calls is the order of the shader. Scales, matrices and limits are computed here
 * in float and reach the shader as named variables or as literals. With emit off, stages add no
 * text and only write the values of the variables they use, which refreshes a program already
 * built.
 */
#include "keldo/prj/shader/shader_stages.h"

#include "keldo/prj/math/projection_math.h"
#include "keldo/prj/shader/printf_text.h"

#include <cmath>
#include <string>

namespace keldo::prj::shader
{
namespace
{
// Every stage function leaves a refused point (w == 0) alone and refuses by
// setting w to 0. Directions are in the mirrored frame (z down).
const char* const projection_helper =
    "highp vec3 prj_direction(highp float lon, highp float lat) {\n"
    "    return vec3(-sin(lon) * cos(lat), cos(lon) * cos(lat), -sin(lat));\n"
    "}\n"
    "highp vec2 prj_angles(highp vec3 d) {\n"
    "    highp vec3 u = vec3(d.x, d.y, -d.z) / length(d);\n"
    "    return vec2(atan(u.x, u.y), asin(u.z));\n"
    "}\n";

// Meets the ray o + t * u with the plane dot(n, x) + w = 0. For the plane (0, 1, 0, -1), o = 0 and
// u = (0, 1, 0), m is -1 and t is 1, so the hit is (0, 1, 0); u = (0, -1, 0) gives t = -1 and is
// refused as lying behind. A ray parallel to the plane is refused before the division. The text
// must sort before the stage functions that call it, since functions are emitted in alphabetical
// order.
const char* const extrinsic_helper =
    "bool ext_hit_plane(highp vec3 o, highp vec3 u, highp vec4 plane, out highp vec3 hit) {\n"
    "    highp float m = -dot(u, plane.xyz);\n"
    "    hit = vec3(0.0);\n"
    "    if (abs(m) <= 1.1754944e-38) return false;\n"
    "    highp float t = (plane.w + dot(plane.xyz, o)) / m;\n"
    "    if (t < 0.0) return false;\n"
    "    hit = o + t * u;\n"
    "    return true;\n"
    "}\n";

const char* const fwd_plane_function =
    "void fwd_plane_apply(inout highp vec4 p, highp vec4 plane) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp vec2 q = (p.xy - plane.xy) * (1.0 / plane.zw) - 1.0;\n"
    "    if (any(lessThan(q, vec2(-1.0))) || any(greaterThan(q, vec2(1.0)))) { p.w = 0.0; return; }\n"
    "    p.xyz = vec3(q, 0.0);\n"
    "}\n";

// The inverse of fwd_plane_apply: with plane.x = 0 and plane.z = 0.5, p.x = 0 goes back to 0.5 and
// p.x = -1 to 0. The range test is on the result, so it measures against the whole image.
const char* const bck_plane_function =
    "void bck_plane_apply(inout highp vec4 p, highp vec4 plane) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp vec2 q = (p.xy + 1.0) * plane.zw + plane.xy;\n"
    "    if (any(lessThan(q, vec2(-1.0))) || any(greaterThan(q, vec2(1.0)))) { p.w = 0.0; return; }\n"
    "    p.xyz = vec3(q, 0.0);\n"
    "}\n";

// Passes the point on with z turned into the mirrored frame. It has no test of w and needs none: w
// is untouched, so a refused point stays refused.
const char* const fwd_none_function = "void fwd_none(inout highp vec4 p) {\n"
                                       "    p.z = -p.z;\n"
                                       "}\n";
// Drops z, because the stages that follow work on an image point with z 0, as the other backward
// projections leave it.
const char* const bck_none_function = "void bck_none(inout highp vec4 p) {\n"
                                      "    p.z = 0.0;\n"
                                      "}\n";

// Longitude and latitude grow linearly with x and y, sx and sy being half the field of view in
// radians. With sx = pi, x = 0.5 gives the longitude pi/2 and the direction (-1, 0, 0).
const char* const fwd_equirectangular_function =
    "void fwd_equirectangular(inout highp vec4 p, highp float sx, highp float sy) {\n"
    "    if (p.w == 0.0) return;\n"
    "    p.xyz = prj_direction(p.x * sx, p.y * sy);\n"
    "}\n";

// The scaled distance rho from the centre is itself the angle from the optical axis. With sx =
// pi/2, the point (0.5, 0) has rho = pi/4 and gets the longitude pi/4. Points at or beyond the
// radius sx are refused, and so is a NaN, because the comparison is negated. The centre skips the
// divisions by rho and looks straight ahead.
const char* const fwd_equidistant_function =
    "void fwd_equidistant(inout highp vec4 p, highp float sx, highp float sy) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp float x = p.x * sx;\n"
    "    highp float y = p.y * sy;\n"
    "    highp float rho = length(vec3(x, y, p.z));\n"
    "    highp float lon = 0.0;\n"
    "    highp float lat = 0.0;\n"
    "    if (rho > 1.1754944e-38) {\n"
    "        if (!(sx > rho)) { p.w = 0.0; return; }\n"
    "        lon = atan(x * sin(rho), rho * cos(rho));\n"
    "        lat = asin(sin(rho) * y / rho);\n"
    "    }\n"
    "    p.xyz = prj_direction(lon, lat);\n"
    "}\n";

// Equisolid (kind 0) and stereographic (kind 1) fisheyes scale both axes by sx.
const char* const fwd_fisheye_function =
    "void fwd_fisheye(inout highp vec4 p, highp float sx, int kind) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp vec3 s = vec3(p.xy, p.z) * sx;\n"
    "    highp float rho = length(s);\n"
    "    highp float lon = 0.0;\n"
    "    highp float lat = 0.0;\n"
    "    if (rho > 1.1754944e-38) {\n"
    "        if (!(sx > rho)) { p.w = 0.0; return; }\n"
    "        highp float g = kind == 0 ? 2.0 * asin(rho * 0.5) : 2.0 * atan(rho, 2.0);\n"
    "        lon = atan(s.x * sin(g), rho * cos(g));\n"
    "        lat = asin(sin(g) * s.y / rho);\n"
    "    }\n"
    "    p.xyz = prj_direction(lon, lat);\n"
    "}\n";

// rho is the tangent of the angle from the axis, so atan(rho) stays below a quarter turn and no
// point has to be refused. With both scales 1, the point (1, 0) gives g = pi/4 and the longitude
// pi/4. The latitude is set to 0 at the centre to avoid dividing by rho = 0.
const char* const fwd_rectilinear_function =
    "void fwd_rectilinear(inout highp vec4 p, highp float sx, highp float sy) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp float x = p.x * sx;\n"
    "    highp float y = p.y * sy;\n"
    "    highp float rho = length(vec3(x, y, p.z));\n"
    "    highp float g = atan(rho);\n"
    "    highp float lon = atan(sin(g) * x, cos(g) * rho);\n"
    "    highp float lat = rho > 0.0 ? asin(y * sin(g) / rho) : 0.0;\n"
    "    p.xyz = prj_direction(lon, lat);\n"
    "}\n";

// Undoes fwd_equirectangular. prj_angles measures the horizontal angle with the sign opposite to
// prj_direction's longitude, hence the -a.x here and in the other backward projections. Directions
// beyond the field of view come out beyond -1..1 and are not refused by this function.
const char* const bck_equirectangular_function =
    "void bck_equirectangular(inout highp vec4 p, highp float sx, highp float sy) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp vec2 a = prj_angles(p.xyz);\n"
    "    p.xyz = vec3(-a.x / sx, a.y / sy, 0.0);\n"
    "}\n";

// c is the angle between the direction and the optical axis, and c / sin(c) scales the direction's
// sideways parts to the equidistant radius. With sx = pi/2, the longitude pi/4 at latitude 0 gives
// c = pi/4 and x = 0.5, undoing the forward stage. The clamp keeps a cosine that rounding pushed
// past 1 inside acos's domain.
const char* const bck_equidistant_function =
    "void bck_equidistant(inout highp vec4 p, highp float h, highp float v, highp float sx, highp float sy) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp vec2 a = prj_angles(p.xyz);\n"
    "    if (abs(a.x) > h || abs(a.y) > v) { p.w = 0.0; return; }\n"
    "    highp float c = acos(clamp(cos(-a.x) * cos(a.y), -1.0, 1.0));\n"
    "    highp float sc = sin(c);\n"
    "    if (abs(sc) < 1.1754944e-38) { p.w = 0.0; return; }\n"
    "    p.xyz = vec3(sin(-a.x) * (cos(a.y) * (c / sc)) / sx, (c / sc) * sin(a.y) / sy, 0.0);\n"
    "}\n";

// k is 1 plus the cosine of the angle from the axis; it nears 0 only straight backwards, where the
// image radius has no single direction, so that point is refused. For kind 1 with sx = 2, the
// longitude pi/2 at latitude 0 gives k = 1, f = 2 and x = 1. kind has the same meaning as in
// fwd_fisheye, and one scale serves both axes.
const char* const bck_fisheye_function =
    "void bck_fisheye(inout highp vec4 p, highp float h, highp float sx, int kind) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp vec2 a = prj_angles(p.xyz);\n"
    "    if (abs(a.x) > h) { p.w = 0.0; return; }\n"
    "    highp float k = cos(-a.x) * cos(a.y) + 1.0;\n"
    "    if (abs(k) < 1.1754944e-38) { p.w = 0.0; return; }\n"
    "    highp float f = kind == 0 ? sqrt(2.0 / k) : 2.0 / k;\n"
    "    p.xyz = vec3(sin(-a.x) * (f * cos(a.y)) / sx, sin(a.y) * f / sx, 0.0);\n"
    "}\n";

// Directions more than a quarter turn away are refused first, because the tangent repeats every
// half turn and would put what lies behind the camera into the image as well. With sx = 1, the
// longitude pi/4 at latitude 0 gives x = 1.
const char* const bck_rectilinear_function =
    "void bck_rectilinear(inout highp vec4 p, highp float sx, highp float sy) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp vec2 a = prj_angles(p.xyz);\n"
    "    if (abs(a.y) > 1.5707963 || abs(a.x) > 1.5707963) { p.w = 0.0; return; }\n"
    "    p.xyz = vec3(tan(-a.x) / sx, tan(a.y) / cos(-a.x) / sy, 0.0);\n"
    "}\n";

// rot holds the transpose of the view's rotation: d * rot is the rotation
// applied to d. Positions are given in the set-up's frame and mirrored here.
const char* const fwd_extrinsic_function =
    "void fwd_extrinsic(inout highp vec4 p, highp vec3 pos, highp mat3 rot, highp vec4 plane) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp vec3 w = p.xyz * rot;\n"
    "    highp vec3 o = vec3(pos.xy, -pos.z);\n"
    "    if (any(greaterThan(abs(o), vec3(0.0)))) {\n"
    "        highp vec3 hit;\n"
    "        if (!ext_hit_plane(o, w, plane, hit)) { p.w = 0.0; return; }\n"
    "        w = hit / length(hit);\n"
    "    }\n"
    "    p.xyz = w;\n"
    "}\n";

// rot is the camera's rotation: d * rot applies its transpose.
const char* const bck_extrinsic_function =
    "void bck_extrinsic(inout highp vec4 p, highp vec3 pos, highp mat3 rot, highp vec4 plane) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp vec3 u = p.xyz;\n"
    "    highp vec3 o = vec3(pos.xy, -pos.z);\n"
    "    if (any(greaterThan(abs(o), vec3(0.0)))) {\n"
    "        highp vec3 hit;\n"
    "        if (!ext_hit_plane(vec3(0.0), u, plane, hit)) { p.w = 0.0; return; }\n"
    "        u = normalize(hit - o);\n"
    "    }\n"
    "    p.xyz = u * rot;\n"
    "}\n";

// Scales the point by the cubic s(rho). x is divided by the ratio q before the radius is taken and
// multiplied back afterwards, so that both axes count in the same unit. With q = 1, c = 0.1, d =
// 0.9 and a = b = 0, the point (0.5, 0) gets s = 0.95 and moves to (0.475, 0). Points from
// max_radius on are refused, since there the mapping may turn back on itself.
const char* const distortion_function =
    "void distortion(inout highp vec4 p, highp float q, highp float max_radius, highp float a, highp float b,\n"
    "                highp float c, highp float d) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp float x = p.x / q;\n"
    "    highp float rho = length(vec3(x, p.y, p.z));\n"
    "    if (rho >= max_radius) { p.w = 0.0; return; }\n"
    "    highp float s = ((a * rho + b) * rho + c) * rho + d;\n"
    "    p.xyz = vec3(x * s * q, p.y * s, p.z * s);\n"
    "}\n";

// The image point enters with 1 as its third coordinate, so that the matrix's
// third column shifts it by the lens offset.
const char* const shear_shift_function = "void shear_shift(inout highp vec4 p, highp mat3 m) {\n"
                                         "    if (p.w == 0.0) return;\n"
                                         "    p.xy = (m * vec3(p.xy, 1.0)).xy;\n"
                                         "}\n";

// A stream's or file's image is uploaded as it is: nothing to do for the point.
const char* const extern_imagery_function = "void extern_imagery(inout highp vec4 p) {\n"
                                            "}\n";
const char* const extern_imagery_statement = "extern_imagery(t_particle);\n";

// Does not look at w: the weight of a refused point has no effect, as the end of main writes
// transparent black for it.
const char* const mask_constant_function =
    "void mask_constant(highp vec4 p, inout highp float weight, highp float k) {\n"
    "    weight *= k;\n"
    "}\n";
// The placeholder takes the variable's name, not its value, so the statement stays the same when
// the value changes.
const char* const mask_constant_statement = "mask_constant(t_particle, t_weight, %s);\n";

// A bell-shaped fall-off around the image centre: with k = 1 the weight is unchanged at (0, 0) and
// multiplied by about 0.37 at (1, 0). k = 0 has no effect.
const char* const mask_decay_function =
    "void mask_decay(highp vec4 p, inout highp float weight, highp float k) {\n"
    "    if (p.w == 0.0) return;\n"
    "    weight *= exp(-k * dot(p.xy, p.xy));\n"
    "}\n";
const char* const mask_decay_statement = "mask_decay(t_particle, t_weight, %s);\n";

// A polynomial in the squared distance from the offset o, with c holding the factors of the powers
// 0, 2, 4 and 6 of the distance. With c = (1, -0.5, 0, 0) and o = 0, the point (1, 0) gets 0.5.
// The clamp means that a mask can darken but not brighten.
const char* const mask_radial_function =
    "void mask_radial(highp vec4 p, inout highp float weight, highp vec4 c, highp vec2 o) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp float r2 = dot(p.xy - o, p.xy - o);\n"
    "    weight *= clamp(c.x + r2 * (c.y + r2 * (c.z + r2 * c.w)), 0.0, 1.0);\n"
    "}\n";
const char* const mask_radial_statement = "mask_radial(t_particle, t_weight, %s, %s);\n";

// Evaluates the same kind of polynomial as mask_radial but divides by it, so a lens that passes
// 0.5 of the light at a point gets the weight 2 there. The lower bound keeps the divisor positive
// where the polynomial reaches 0 or less.
const char* const vignetting_radial_function =
    "void vignetting_radial(highp vec4 p, inout highp float weight, highp vec4 c, highp vec2 o) {\n"
    "    if (p.w == 0.0) return;\n"
    "    highp float r2 = dot(p.xy - o, p.xy - o);\n"
    "    weight /= max(c.x + r2 * (c.y + r2 * (c.z + r2 * c.w)), 1.0e-6);\n"
    "}\n";
const char* const vignetting_radial_statement = "vignetting_radial(t_particle, t_weight, %s, %s);\n";

// Sets a constant or, while emitting, its flag.
Shader_variable& write(Shader_program& program, const std::string& name, Shader_value value)
{
    // The dynamic flag is left alone, so a refresh with emit off keeps a uniform a uniform.
    Shader_variable& v = program.variable(name);
    v.value = value;
    return v;
}

// Adding the same function text twice is harmless because the program keeps functions in a set;
// statements are kept in a list and repeat. The empty closing adds one list entry for the stage
// and no text to the shader.
void emit_stage(Shader_program& program, const char* function, std::string statement)
{
    program.add_function(function);
    program.add_statement(std::move(statement));
    program.add_closing("");
}

using Mat3f = glm::mat3;

// Both sides are column by column, so index c * 3 + r is column c, row r; from_glm is the exact
// reverse.
Mat3f to_glm(const std::array<float, 9>& m)
{
    Mat3f out;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out[c][r] = m[static_cast<std::size_t>(c * 3 + r)];
    return out;
}

std::array<float, 9> from_glm(const Mat3f& m)
{
    std::array<float, 9> out{};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out[static_cast<std::size_t>(c * 3 + r)] = m[c][r];
    return out;
}

// Swaps the two indices of the column-by-column layout: m[1], column 0 and row 1, lands at index
// 3, column 1 and row 0.
std::array<float, 9> transpose(const std::array<float, 9>& m)
{
    return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

// The diagonal is at the indices 0, 4 and 8, the multiples of 4. The comparison is exact, so a
// rotation that is off by rounding counts as a real one and gets its stage.
bool is_identity(const std::array<float, 9>& m)
{
    for (std::size_t i = 0; i < 9; ++i)
        if (m[i] != (i % 4 == 0 ? 1.0f : 0.0f))
            return false;
    return true;
}

// Shared by the view (view true, forward) and the camera (backward). The two directions use
// separate variable names, so that one program can hold both.
Shader_program apply_extrinsic(const Shader_extrinsic_stage& stage, Shader_program& program, bool view)
{
    // Comes before the early return, so the helper is in an emitted program even when the stage
    // itself is skipped.
    add_extrinsic_helper(program);
    const float x = static_cast<float>(stage.position.x);
    const float y = static_cast<float>(stage.position.y);
    const float z = static_cast<float>(stage.position.z);
    std::array<float, 9> r = rotation_to_matrix(stage.rotation);
    if (view)
        r = transpose(r);
    // A fixed pose at the origin without rotation changes nothing and leaves neither variables nor
    // a statement. A dynamic one is kept even at identity, because its uniforms may take other
    // values at run time.
    if (!stage.position.dynamic && !stage.rotation_dynamic && x == 0.0f && y == 0.0f && z == 0.0f && is_identity(r))
        return program;
    const std::string pos_name = view ? "fwd_pos" : "bck_pos";
    const std::string rot_name = view ? "fwd_rot" : "bck_rot";
    Shader_variable& pos = write(program, pos_name, Vec3{{x, y, z}});
    // Creating this variable leaves the reference pos valid, as the program keeps its variables in
    // a std::map.
    Shader_variable& rot = write(program, rot_name, Mat3{r});
    if (program.emit)
    {
        pos.set_dynamic(stage.position.dynamic);
        rot.set_dynamic(stage.rotation_dynamic);
        // The plane one unit straight ahead: the angles 0, 0 give the direction (0, 1, 0) and the
        // plane (0, 1, 0, -1). Rays from a position off the origin are met with it to find the
        // point whose direction is used.
        const auto plane = plane_at_direction(direction_from_angles(0.0f, 0.0f));
        const std::string statement = std::string(view ? "fwd_extrinsic" : "bck_extrinsic") + "(t_particle, " +
                                      pos.name() + ", " + rot.name() + "," + glsl_literal(Vec4{plane}) + ");\n";
        emit_stage(program, view ? fwd_extrinsic_function : bck_extrinsic_function, statement);
    }
    return program;
}

Shader_program apply_plane(const model::Plane& plane, Shader_program& program, bool view)
{
    // The full image, x and y 0 with width and height 1, needs no stage unless it is dynamic.
    // Differences that vanish in float count as none.
    if (!plane.dynamic && std::abs(static_cast<float>(plane.x)) == 0.0f &&
        std::abs(static_cast<float>(plane.y)) == 0.0f && std::abs(static_cast<float>(plane.width - 1.0)) == 0.0f &&
        std::abs(static_cast<float>(plane.height - 1.0)) == 0.0f)
        return program;
    // The corner is converted from 0..1 to -1..1, while the size is passed as it is and acts as a
    // scale. x = 0.25 with width 0.5 gives -0.5 and 0.5, so the forward function maps -0.5..0.5
    // onto -1..1.
    Shader_variable& v = write(program, view ? "fwd_plane" : "bck_plane",
                               Vec4{{static_cast<float>(2.0 * plane.x - 1.0), static_cast<float>(2.0 * plane.y - 1.0),
                                     static_cast<float>(plane.width), static_cast<float>(plane.height)}});
    if (program.emit)
    {
        v.set_dynamic(plane.dynamic);
        emit_stage(program, view ? fwd_plane_function : bck_plane_function,
                   std::string(view ? "fwd_plane_apply" : "bck_plane_apply") + "(t_particle, " + v.name() + ");\n");
    }
    return program;
}

// Writes the listed float variables, then (emitting) flags them and adds the
// helper, the function and the statement made of their names.
Shader_program apply_projection(Shader_program& program, bool dynamic, const char* function,
                                const std::string& call, std::initializer_list<std::pair<const char*, float>> values,
                                const char* extra = nullptr)
{
    for (const auto& [name, value] : values)
        write(program, name, value);
    // A refresh ends here, with the new values written and the flags and texts untouched.
    if (!program.emit)
        return program;
    add_projection_helper(program);
    std::string statement = call + "(t_particle";
    // The names become the call's arguments in list order, so each list must match the parameters
    // of its GLSL function after p. extra follows them and carries the fisheye kind.
    for (const auto& [name, value] : values)
    {
        Shader_variable& v = program.variable(name);
        v.set_dynamic(dynamic);
        statement += ", " + v.name();
    }
    if (extra)
        statement += extra;
    statement += ");\n";
    emit_stage(program, function, statement);
    return program;
}

void photometric_stage(Shader_program& program, const char* function, const char* statement_template,
                       const char* params, const char* offset)
{
    if (program.emit)
        emit_stage(program, function, printf_text(statement_template, params, offset));
}

bool skip_radial(const model::Radial& r)
{
    return r.c4 != 0.0 && r.c6 != 0.0 && (r.c0 == 0.0 || r.c2 == 0.0);
}

Shader_program apply_radial(const model::Radial& r, Shader_program& program, const char* params,
                            const char* offset, const char* function, const char* statement)
{
    if (skip_radial(r))
        return program;
    // The order c0, c2, c4, c6 is the one in which the GLSL polynomials read the vector.
    // Parameters and offset are constants, so new values need a rebuilt shader.
    write(program, params,
          Vec4{{static_cast<float>(r.c0), static_cast<float>(r.c2), static_cast<float>(r.c4),
                static_cast<float>(r.c6)}})
        .set_dynamic(false);
    write(program, offset, Vec2{{static_cast<float>(r.offset.x), static_cast<float>(r.offset.y)}}).set_dynamic(false);
    photometric_stage(program, function, statement, params, offset);
    return program;
}

// name serves both as the declared constant and as the argument in the statement, which ties the
// two together.
Shader_program apply_single_mask(double value, Shader_program& program, const char* name, const char* function,
                                 const char* statement)
{
    write(program, name, static_cast<float>(value)).set_dynamic(false);
    if (program.emit)
        emit_stage(program, function, printf_text(statement, name));
    return program;
}
} // namespace

// Picks the stage type by the projection number; numbers not listed, 1 among them, count as
// rectilinear. Distortion, offset and shear are not part of the stage: apply_view_chain adds them
// as stages of their own.
Shader_projection_stage make_projection_stage(const model::Intrinsic& intrinsic)
{
    Shader_fov f;
    f.dynamic = intrinsic.fov.dynamic;
    f.value = intrinsic.fov.value;
    f.ratio = intrinsic.fov.ratio;
    switch (intrinsic.projection)
    {
    case 0:
        return No_projection{};
    case 2:
        return Equirectangular{f};
    case 3:
        return Fisheye_equidistant{f};
    case 4:
        return Fisheye_equisolid{f};
    case 5:
        return Fisheye_stereographic{f};
    default:
        return Rectilinear{f};
    }
}

Shader_extrinsic_stage make_extrinsic_stage(const model::Position& position, const model::Orientation& orientation)
{
    return {position, orientation.rotation, orientation.dynamic};
}

// Coefficients go by rising power with the constant first, as make_distortion_stage passes them.
std::array<float, 3> solve_cubic(float c0, float c1, float c2, float c3)
{
    return math::solve_cubic<float>(c0, c1, c2, c3);
}

Shader_distortion_stage make_distortion_stage(const model::Panotools& p, float ratio)
{
    Shader_distortion_stage s;
    s.a = p.a;
    s.b = p.b;
    s.c = p.c;
    // Makes the four coefficients sum to 1, so that a point at radius 1 keeps its place whatever
    // a, b and c are.
    s.d = 1.0f - static_cast<float>(p.a + p.b + p.c);
    s.ratio = ratio;
    const float a = static_cast<float>(p.a);
    const float b = static_cast<float>(p.b);
    const float c = static_cast<float>(p.c);
    // The distorted radius is r * s(r), and these are the coefficients of its derivative, d + 2c r
    // + 3b r^2 + 4a r^3. Its smallest positive root is where the radius stops growing; beyond it
    // two points would share one place in the image. With a = -0.25 and b = c = 0, d is 1.25 and
    // the derivative 1.25 - r^3 is zero near r = 1.077.
    const auto roots = solve_cubic(s.d, 2.0f * c, 3.0f * b, 4.0f * a);
    float limit = static_cast<float>(std::sqrt(2.0 * 2.0 + 2.0 * 2.0)); // 2 sqrt(2), the image diagonal
    // Negative roots and zero are passed over, and so is a NaN, for which both comparisons are
    // false. Without a usable root the limit stays at the diagonal.
    for (const float r : roots)
        if (r > 0.0f && r < limit)
            limit = r;
    s.max_radius = limit;
    return s;
}

// Builds the matrix directly in the shader's mirrored frame, so rotation_to_matrix returns it
// without mirroring it again.
std::array<float, 9> euler_to_matrix(const model::Euler& e)
{
    const auto z = math::axis_rotation<float>(static_cast<float>(e.yaw), 0.0f, 0.0f, 1.0f);
    const auto x = math::axis_rotation<float>(-static_cast<float>(e.pitch), 1.0f, 0.0f, 0.0f);
    const auto y = math::axis_rotation<float>(static_cast<float>(e.roll), 0.0f, 1.0f, 0.0f);
    // The rightmost factor acts first: order 0 applies roll, then pitch, then yaw. A number
    // outside 0 to 4 takes the last case, which applies yaw first and roll last.
    switch (e.order)
    {
    case 0:
        return from_glm(z * x * y);
    case 1:
        return from_glm(x * z * y);
    case 2:
        return from_glm(z * y * x);
    case 3:
        return from_glm(y * z * x);
    case 4:
        return from_glm(x * y * z);
    default:
        return from_glm(y * x * z);
    }
}

std::array<float, 9> rotation_to_matrix(const model::Rotation& rotation)
{
    if (const auto* e = std::get_if<model::Euler>(&rotation))
        return euler_to_matrix(*e);
    // M R M with the mirror M = diag(1, 1, -1): the rotation in the shader's frame.
    const Mat3f mirror(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f);
    // Multiplying by the mirror on both sides changes the sign of the entries that have z as
    // either row or column but not both, the indices 2, 5, 6 and 7; the entry at index 8 keeps its
    // sign.
    return from_glm(mirror * to_glm(math::orientation_rotation<float>(rotation)) * mirror);
}

// The angles 0, 0 look along (0, 1, 0), and the azimuth pi/2 gives (-1, 0, 0). A positive
// elevation has positive z here, unlike in the shader's prj_direction, where z is negated.
std::array<float, 3> direction_from_angles(float azimuth, float elevation)
{
    return {-std::sin(azimuth) * std::cos(elevation), std::cos(azimuth) * std::cos(elevation), std::sin(elevation)};
}

// The plane perpendicular to n that passes through its tip: the fourth value makes dot(n, x) + w
// zero at x = n. For a unit vector it is -1.
std::array<float, 4> plane_at_direction(const std::array<float, 3>& n)
{
    return {n[0], n[1], n[2], -(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])};
}

Shader_program add_extrinsic_helper(Shader_program& program)
{
    if (program.emit)
        program.add_function(extrinsic_helper);
    return program;
}

// May be called for each projection of a program, since the set of functions keeps a single copy.
Shader_program add_projection_helper(Shader_program& program)
{
    if (program.emit)
        program.add_function(projection_helper);
    return program;
}

Shader_program apply_fwd_plane(const model::Plane& plane, Shader_program& program)
{
    return apply_plane(plane, program, true);
}

Shader_program apply_bck_plane(const model::Plane& plane, Shader_program& program)
{
    return apply_plane(plane, program, false);
}

// Chooses the GLSL function and computes its scales for the view's projection. The work is done on
// the caller's program through the visitor's reference, and the returned program is a copy of it.
Shader_program apply_fwd_projection(const Shader_projection_stage& stage, Shader_program& program)
{
    struct Visitor
    {
        Shader_program& p;
        Shader_program operator()(const No_projection&) const
        {
            if (p.emit)
                emit_stage(p, fwd_none_function, "fwd_none(t_particle);\n");
            return p;
        }
        Shader_program operator()(const Fisheye_equidistant& f) const
        {
            // Both scales, as the CPU renderer's chain has them: the view's
            // vertical field of view counts with a ratio other than 1.
            const float h = static_cast<float>(f.value);
            const float q = static_cast<float>(f.ratio);
            return apply_projection(p, f.dynamic, fwd_equidistant_function, "fwd_equidistant",
                                    {{"fwd_scale_hfov", h * 0.5f}, {"fwd_scale_vfov", (2.0f * (q * (h * 0.5f))) * 0.5f}});
        }
        Shader_program operator()(const Equirectangular& f) const
        {
            // The full sphere, a field of view of 2 pi with the ratio 0.5, gives the scales pi and
            // pi/2, so the image's edges reach the longitudes of plus and minus pi and the poles.
            const float h = static_cast<float>(f.value);
            const float q = static_cast<float>(f.ratio);
            return apply_projection(p, f.dynamic, fwd_equirectangular_function, "fwd_equirectangular",
                                    {{"fwd_scale_hfov", h * 0.5f}, {"fwd_scale_vfov", q * h * 0.5f}});
        }
        Shader_program operator()(const Fisheye_equisolid& f) const
        {
            // An equisolid image has the radius 2 sin(angle / 2), and at the edge the angle is h /
            // 2, hence the quarter. h = pi gives about 1.414. The ratio is not used, as one scale
            // serves both axes.
            const float h = static_cast<float>(f.value);
            return apply_projection(p, f.dynamic, fwd_fisheye_function, "fwd_fisheye",
                                    {{"fwd_scale_hfov", 2.0f * std::sin(h * 0.25f)}}, ", 0");
        }
        Shader_program operator()(const Rectilinear& f) const
        {
            const float h = static_cast<float>(f.value);
            const float q = static_cast<float>(f.ratio);
            // The edge of a flat image lies at the tangent of half the field of view: h = pi/2
            // gives 1. The vertical scale goes through the vertical angle and back and comes to q
            // * t apart from rounding, here 0.5 for a ratio of 0.5.
            const float t = std::tan(h * 0.5f);
            return apply_projection(p, f.dynamic, fwd_rectilinear_function, "fwd_rectilinear",
                                    {{"fwd_scale_hfov", t}, {"fwd_scale_vfov", std::tan((2.0f * std::atan(q * t)) * 0.5f)}});
        }
        Shader_program operator()(const Fisheye_stereographic& f) const
        {
            // Stereographic radii are 2 tan(angle / 2), so the edge at h / 2 gives 2 tan(h / 4),
            // which is 2 for h = pi. The last argument, 1, selects this formula in fwd_fisheye.
            const float h = static_cast<float>(f.value);
            return apply_projection(p, f.dynamic, fwd_fisheye_function, "fwd_fisheye",
                                    {{"fwd_scale_hfov", 2.0f * std::tan(h * 0.25f)}}, ", 1");
        }
    };
    return std::visit(Visitor{program}, stage);
}

// The camera's counterpart of apply_fwd_projection, with the same scales under names beginning
// with bck_, so that view and camera can have different lenses in one program. The fisheyes also
// pass their field of view, which their GLSL functions need to refuse directions.
Shader_program apply_bck_projection(const Shader_projection_stage& stage, Shader_program& program)
{
    struct Visitor
    {
        Shader_program& p;
        Shader_program operator()(const No_projection&) const
        {
            if (p.emit)
                emit_stage(p, bck_none_function, "bck_none(t_particle);\n");
            return p;
        }
        Shader_program operator()(const Fisheye_equidistant& f) const
        {
            const float h = static_cast<float>(f.value);
            const float q = static_cast<float>(f.ratio);
            // The vertical field of view, the horizontal one times the ratio; the scale passed
            // below is half of it.
            const float v = 2.0f * (q * (h * 0.5f));
            return apply_projection(
                p, f.dynamic, bck_equidistant_function, "bck_equidistant",
                {{"bck_hfov", h}, {"bck_vfov", v}, {"bck_scale_hfov", h * 0.5f}, {"bck_scale_vfov", v * 0.5f}});
        }
        Shader_program operator()(const Equirectangular& f) const
        {
            const float h = static_cast<float>(f.value);
            const float q = static_cast<float>(f.ratio);
            return apply_projection(p, f.dynamic, bck_equirectangular_function, "bck_equirectangular",
                                    {{"bck_scale_hfov", h * 0.5f}, {"bck_scale_vfov", q * h * 0.5f}});
        }
        Shader_program operator()(const Fisheye_equisolid& f) const
        {
            const float h = static_cast<float>(f.value);
            return apply_projection(p, f.dynamic, bck_fisheye_function, "bck_fisheye",
                                    {{"bck_hfov", h}, {"bck_scale_hfov", 2.0f * std::sin(h * 0.25f)}}, ", 0");
        }
        Shader_program operator()(const Rectilinear& f) const
        {
            const float h = static_cast<float>(f.value);
            const float q = static_cast<float>(f.ratio);
            const float t = std::tan(h * 0.5f);
            return apply_projection(p, f.dynamic, bck_rectilinear_function, "bck_rectilinear",
                                    {{"bck_scale_hfov", t}, {"bck_scale_vfov", std::tan((2.0f * std::atan(q * t)) * 0.5f)}});
        }
        Shader_program operator()(const Fisheye_stereographic& f) const
        {
            const float h = static_cast<float>(f.value);
            return apply_projection(p, f.dynamic, bck_fisheye_function, "bck_fisheye",
                                    {{"bck_hfov", h}, {"bck_scale_hfov", 2.0f * std::tan(h * 0.25f)}}, ", 1");
        }
    };
    return std::visit(Visitor{program}, stage);
}

Shader_program apply_fwd_extrinsic(const Shader_extrinsic_stage& stage, Shader_program& program)
{
    return apply_extrinsic(stage, program, true);
}

Shader_program apply_bck_extrinsic(const Shader_extrinsic_stage& stage, Shader_program& program)
{
    return apply_extrinsic(stage, program, false);
}

Shader_program apply_distortion(const Shader_distortion_stage& s, Shader_program& program)
{
    // Without coefficients d is 1 and the polynomial changes nothing, so the stage is left out,
    // and its radius limit with it.
    const bool any = static_cast<float>(s.a) != 0.0f || static_cast<float>(s.b) != 0.0f ||
                     static_cast<float>(s.c) != 0.0f;
    if (any && program.emit)
        emit_stage(program, distortion_function,
                   printf_text("distortion(t_particle, %.16f, %.16f, %.16f, %.16f, %.16f, %.16f);\n",
                                 static_cast<double>(s.ratio), static_cast<double>(s.max_radius), s.a, s.b, s.c,
                                 static_cast<double>(s.d)));
    return program;
}

// Column by column, the result maps (x, y) to (x + sy * y + ox, sx * x + y + oy). The offset is a
// fraction of the image, while the coordinates span 2 units from -1 to 1, hence the doubling: an
// offset x of 0.1 moves the centre to (0.2, 0).
Mat3 shear_shift_matrix(const model::Offset& offset, const model::Shear& shear)
{
    const float sx = static_cast<float>(shear.x);
    const float sy = static_cast<float>(shear.y);
    const float ox = static_cast<float>(2.0 * static_cast<double>(static_cast<float>(offset.x)));
    const float oy = static_cast<float>(2.0 * static_cast<double>(static_cast<float>(offset.y)));
    return Mat3{{1.0f, sx, 0.0f, sy, 1.0f, 0.0f, ox, oy, 1.0f}};
}

// Emitted for an identity matrix too. The nine numbers are literals in the statement, so a refresh
// with emit off leaves them as they were.
Shader_program apply_shear_shift(const Mat3& m, Shader_program& program)
{
    if (program.emit)
    {
        const auto& v = m.values;
        const auto d = [](float f) { return static_cast<double>(f); };
        emit_stage(program, shear_shift_function,
                   printf_text("shear_shift(t_particle, mat3( %.16f, %.16f, %.16f, %.16f, %.16f, %.16f, %.16f, "
                                 "%.16f, %.16f));\n",
                                 d(v[0]), d(v[1]), d(v[2]), d(v[3]), d(v[4]), d(v[5]), d(v[6]), d(v[7]), d(v[8])));
    }
    return program;
}

Shader_program apply_extern_imagery_stage(Shader_program& program)
{
    if (program.emit)
        emit_stage(program, extern_imagery_function, extern_imagery_statement);
    return program;
}

Shader_program apply_mask_constant(const model::Constant& mask, Shader_program& program)
{
    return apply_single_mask(mask.value, program, "msk_constant", mask_constant_function, mask_constant_statement);
}

Shader_program apply_mask_decay(const model::Decay& mask, Shader_program& program)
{
    return apply_single_mask(mask.value, program, "msk_decay_param", mask_decay_function, mask_decay_statement);
}

Shader_program apply_mask_radial(const model::Radial& mask, Shader_program& program)
{
    return apply_radial(mask, program, "msk_radial_params", "msk_radial_offset", mask_radial_function,
                        mask_radial_statement);
}

// Shares apply_radial with the radial mask but has variable names of its own, so that a camera can
// have both.
Shader_program apply_vignetting_radial(const model::Radial& vignetting, Shader_program& program)
{
    return apply_radial(vignetting, program, "vigcor_radial_params", "vigcor_radial_offset",
                        vignetting_radial_function, vignetting_radial_statement);
}

// Works on its own copy of the program, so the caller has to take the returned one. Each stage
// returns the program it changed, and assigning that back keeps the chain on one object.
Shader_program apply_view_chain(const model::View& view, Shader_program program)
{
    program = apply_fwd_plane(view.image_plane, program);
    // A view without an intrinsic or extrinsic skips that stage, and the point goes on as the
    // stage before left it.
    if (view.intrinsic)
        program = apply_fwd_projection(make_projection_stage(*view.intrinsic), program);
    if (view.extrinsic)
        program = apply_fwd_extrinsic(make_extrinsic_stage(view.extrinsic->position, view.extrinsic->orientation),
                                      program);
    // An incomplete camera ends the chain here, and the program then holds the view's stages
    // alone.
    const auto& camera = view.camera;
    if (!camera || !camera->intrinsic || !camera->extrinsic)
        return program;
    const model::Intrinsic& in = *camera->intrinsic;
    // The way back runs opposite to the view's: the direction is first turned into the camera's
    // frame and only then projected onto its image.
    program = apply_bck_extrinsic(make_extrinsic_stage(camera->extrinsic->position, camera->extrinsic->orientation),
                                  program);
    program = apply_bck_projection(make_projection_stage(in), program);
    // std::get throws std::bad_variant_access if the distortion holds another model than
    // Panotools.
    if (in.distortion)
        program = apply_distortion(
            make_distortion_stage(std::get<model::Panotools>(*in.distortion), static_cast<float>(in.fov.ratio)),
            program);
    // Comes after the distortion, which measures its radius from the optical centre; the lens
    // offset moves that centre. The camera's image plane follows last, since it places the
    // finished image inside the stored one.
    program = apply_shear_shift(shear_shift_matrix(in.offset, in.shear), program);
    program = apply_bck_plane(camera->image_plane, program);
    if (camera->imagery && std::holds_alternative<model::Extern>(camera->imagery->source))
        program = apply_extern_imagery_stage(program);
    // Masks and vignetting read the point's position in the camera image, so they come after the
    // geometric stages. They change the weight and not the point.
    if (const auto& photometric = camera->photometric)
    {
        if (photometric->mask)
        {
            const model::Mask& mask = *photometric->mask;
            if (const auto* c = std::get_if<model::Constant>(&mask))
                program = apply_mask_constant(*c, program);
            else if (const auto* d = std::get_if<model::Decay>(&mask))
                program = apply_mask_decay(*d, program);
            else if (const auto* r = std::get_if<model::Radial>(&mask))
                program = apply_mask_radial(*r, program);
        }
        if (photometric->vignetting_correction)
            if (const auto* r = std::get_if<model::Radial>(&*photometric->vignetting_correction))
                program = apply_vignetting_radial(*r, program);
    }
    return program;
}

} // namespace keldo::prj::shader
