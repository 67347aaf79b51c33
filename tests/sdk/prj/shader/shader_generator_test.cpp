/*
 * Checks how GLSL programs are built from projection models, from single declarations up to whole
 * view and scene shaders. Stage tests turn model values into stage records with the make_
 * functions, pass these to the apply_ functions, which take a program and return the resulting
 * one, and inspect its variables, statements and functions. build_view_shaders and
 * build_scene_shaders then produce the vertex and fragment text, tested for headers, order and
 * failures. The last test runs the whole chain through apply_view_chain and gives each text to
 * glslangValidator, an external tool that must be installed.
 */
#include "keldo/prj/math/projection_math.h"
#include "keldo/prj/shader/shader_program.h"
#include "keldo/prj/shader/shader_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace
{
using namespace keldo::prj::shader;
namespace model = keldo::prj::model;
constexpr double pi = 3.141592653589793;

TEST(Shader_program, declarations_and_literals)
{
    Shader_program p;
    p.variable("msk_constant").value = 0.5f;
    EXPECT_EQ(p.variable("msk_constant").declaration(), "const highp float msk_constant =  0.5000000000000000 ;\n");
    // As a float, 0.1 is really 0.10000000149..., and the 16 decimals show it. The space on either
    // side belongs to the literal.
    EXPECT_EQ(glsl_literal(0.1f), " 0.1000000014901161 ");
    Shader_variable& rot = p.variable("bck_rot");
    rot.value = Mat3{};
    // A dynamic variable is declared as a uniform without a value, since the value is supplied at
    // run time. A fixed one is a const with its value in the text.
    rot.set_dynamic(true);
    EXPECT_EQ(rot.declaration(), "uniform highp mat3 bck_rot;\n");
    EXPECT_EQ(glsl_literal(Vec2{{1.0f, -0.0f}}), " vec2( 1.0000000000000000, -0.0000000000000000) ");
    // An existing variable keeps value, type and flag.
    Shader_variable& again = p.variable("bck_rot");
    EXPECT_TRUE(again.dynamic);
    // The index is the place of Mat3 among the alternatives of the value, counted from 0. Changing
    // the order of the alternatives changes this number.
    EXPECT_EQ(again.value.index(), 5u);
    EXPECT_EQ(again.name(), "bck_rot");
}

TEST(Shader_program, tables)
{
    EXPECT_EQ(version_lines().at(0), "#version 330 core \n");
    EXPECT_EQ(version_lines().at(1), "#version 300 es \n");
    EXPECT_EQ(sampler_lines().at(2), "uniform highp samplerExternalOES source; \n");
    EXPECT_EQ(extension_lines().at(2), "#extension GL_OES_EGL_image_external_essl3 : require \n");
    EXPECT_EQ(extension_lines().at(0), "");
    // An external OES image on GLSL ES: the extension and sampler lines pass.
    Shader_program p;
    p.profile = es;
    const auto s = build_view_shaders(p, 2);
    // rfind with position 0 can match only at the very start, so this means "begins with". GLSL
    // wants the version line first and the extension line ahead of the code that relies on it.
    EXPECT_EQ(s.fragment.rfind(version_lines().at(1) + extension_lines().at(2) + view_fragment_second_header() + "\n", 0), 0u);
    EXPECT_NE(s.fragment.find("samplerExternalOES source;"), std::string::npos);
}

TEST(Shader_program, functions_once_in_byte_order_and_closings_reversed)
{
    Shader_program p;
    p.add_function("void b_f() {}\n");
    p.add_function("void a_f() {}\n");
    p.add_function("void b_f() {}\n");
    // Closings come out last in, first out, as nested blocks need: what was opened last has to be
    // closed first.
    p.add_closing("// first\n");
    p.add_closing("// second\n");
    const auto s = build_view_shaders(p, 0);
    const auto a = s.fragment.find("void a_f()");
    const auto b = s.fragment.find("void b_f()");
    // npos is the largest value of its type, so if b_f were missing, the comparison of a and b
    // would still hold. These two checks rule that out.
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    // Searching on from just after the first match shows that the text added twice is present
    // once.
    EXPECT_EQ(s.fragment.find("void b_f()", b + 1), std::string::npos);
    EXPECT_LT(s.fragment.find("// second"), s.fragment.find("// first"));
    EXPECT_EQ(s.fragment.find("const highp"), std::string::npos);
    // The optimiser's first line is replaced by V + E + the second header.
    EXPECT_EQ(s.fragment.rfind("#version 330 core \n" + view_fragment_second_header() + "\n", 0), 0u);
    EXPECT_FALSE(s.vertex.empty());
}

TEST(Shader_program, bad_profile_or_kind_fails_before_optimising)
{
    Shader_program p;
    p.profile = 2;
    EXPECT_THROW(build_view_shaders(p, 0), std::out_of_range);
    // The arguments are layer count, secondary count and profile, so it is the last 2 that is out
    // of range.
    EXPECT_THROW(build_scene_shaders(2, 0, 2), std::out_of_range);
    p.profile = es;
    // The profile is valid again here, so the exception can come only from the kind, 3, one past
    // the last entry used above.
    EXPECT_THROW(build_view_shaders(p, 3), std::out_of_range);
}

TEST(Shader_program, rejected_source_leaves_the_second_header)
{
    Shader_program p;
    p.profile = es;
    p.add_statement("this is not glsl;\n");
    const auto s = build_view_shaders(p, 2);
    // A source that the optimiser rejects raises no exception. The fragment is then just its
    // header lines, without the line break that follows them in a good program, so an empty text
    // is not the sign of failure.
    EXPECT_EQ(s.fragment, version_lines().at(1) + extension_lines().at(2) + view_fragment_second_header());
    Shader_optimizer o(es, 1);
    // A text set beforehand shows that a failed optimize() leaves its output alone; the reason is
    // found in log().
    std::string out = "kept";
    EXPECT_FALSE(o.optimize("#version 300 es \nvoid main() { x }\n", out));
    EXPECT_EQ(out, "kept");
    EXPECT_NE(o.log().find("ERROR"), std::string::npos);
}

TEST(Shader_program, scene_templates_by_secondary_count)
{
    for (const int profile : {0, 1})
    {
        const auto one = build_scene_shaders(3, 1, profile);
        ASSERT_FALSE(one.fragment.empty());
        // For one secondary the constant must not occur at all, while for two it is written with
        // its value. This shows that two different templates are in use.
        EXPECT_EQ(one.fragment.find("secondary_count"), std::string::npos);
        EXPECT_NE(one.fragment.find("layer_count = 3;"), std::string::npos);
        const auto two = build_scene_shaders(3, 2, profile);
        ASSERT_FALSE(two.fragment.empty()) << profile;
        EXPECT_NE(two.fragment.find("secondary_count = 2;"), std::string::npos);
        EXPECT_FALSE(two.vertex.empty());
        EXPECT_FALSE(build_scene_shaders(0, 2, profile).fragment.empty());
    }
}

TEST(Shader_stages, projection_scales)
{
    const float h = static_cast<float>(pi / 2);
    // Builds a program holding just one projection, forward or backward, for a horizontal angle of
    // pi / 2 and a ratio of 0.75.
    const auto scales = [&](int projection, bool fwd) {
        model::Intrinsic in;
        in.projection = projection;
        in.fov = {false, pi / 2, 0.75};
        Shader_program p;
        return fwd ? apply_fwd_projection(make_projection_stage(in), p)
                   : apply_bck_projection(make_projection_stage(in), p);
    };
    // Takes the program by value because variable() adds a name it does not find and so needs a
    // program it may change. std::get throws if the variable holds something other than a float.
    const auto f = [](Shader_program p, const char* name) { return std::get<float>(p.variable(name).value); };
    // With h = pi / 2, rectilinear gives tan(h / 2) = 1. Its vertical scale is that times the
    // ratio, 0.75, and not the tangent of half the vertical angle, which would be about 0.668.
    EXPECT_NEAR(f(scales(1, false), "bck_scale_hfov"), 1.0f, 1e-6);
    EXPECT_NEAR(f(scales(1, true), "fwd_scale_vfov"), 0.75f, 1e-6);
    // Kind 4 gives 2 sin(h / 4) = 0.7654 and kind 5 gives 2 tan(h / 4) = 0.8284.
    EXPECT_NEAR(f(scales(4, false), "bck_scale_hfov"), 0.76536691f, 1e-6);
    EXPECT_NEAR(f(scales(4, true), "fwd_scale_hfov"), 0.76536691f, 1e-6);
    EXPECT_NEAR(f(scales(5, false), "bck_scale_hfov"), 0.82842714f, 1e-6);
    // Kind 3 is linear in the angle: h / 2 = 0.7854 across. The vertical angle is 0.75 h = 1.1781,
    // and half of it, 0.5890, is the vertical scale.
    EXPECT_NEAR(f(scales(3, false), "bck_scale_hfov"), 0.78539819f, 1e-6);
    EXPECT_NEAR(f(scales(3, false), "bck_vfov"), 1.17809725f, 1e-6);
    EXPECT_NEAR(f(scales(3, false), "bck_scale_vfov"), 0.58904862f, 1e-6);
    EXPECT_EQ(f(scales(4, false), "bck_hfov"), h);
    EXPECT_NEAR(f(scales(9, false), "bck_scale_vfov"), 0.75f, 1e-6); // any other value is rectilinear
    const auto none = scales(0, false);
    EXPECT_TRUE(none.variables.empty());
    EXPECT_EQ(none.statements.size(), 1u);
}

TEST(Shader_stages, distortion_limit)
{
    // The limit is where the distorted radius stops growing. With d = 1 - (a + b + c) = 1.1 the
    // curve is 1.1 r - 0.1 r^3, whose slope 1.1 - 0.3 r^2 is zero at r = 1.9149.
    EXPECT_NEAR(make_distortion_stage({0.0, -0.1, 0.0}, 1.0f).max_radius, 1.9148542f, 1e-6);
    // Here d is 1.05 and the slope 1.05 - 0.2 r^3, which is zero at the cube root of 5.25, or
    // 1.7380.
    EXPECT_NEAR(make_distortion_stage({-0.05, 0.0, 0.0}, 1.0f).max_radius, 1.7380133f, 1e-6);
    // d is 0.9 and the slope 0.9 + 0.2 r never falls to zero for a positive radius, so the result
    // is the fixed 2 * sqrt(2).
    EXPECT_NEAR(make_distortion_stage({0.0, 0.0, 0.1}, 1.0f).max_radius, 2.8284271f, 1e-6);
    Shader_program p;
    EXPECT_TRUE(apply_distortion(make_distortion_stage({0.0, 0.0, 0.0}, 1.0f), p).statements.empty());
}

TEST(Shader_stages, shear_shift_statement_and_masks)
{
    Shader_program p;
    // Shear and shift of zero still add a statement, with the identity matrix in it, unlike a
    // distortion of zeros, which adds none.
    p = apply_shear_shift(shear_shift_matrix({}, {}), p);
    ASSERT_EQ(p.statements.size(), 1u);
    EXPECT_EQ(p.statements.front(),
              "shear_shift(t_particle, mat3( 1.0000000000000000, 0.0000000000000000, 0.0000000000000000, "
              "0.0000000000000000, 1.0000000000000000, 0.0000000000000000, 0.0000000000000000, "
              "0.0000000000000000, 1.0000000000000000));\n");
    // The values lie column by column, so index 6 is the x of the third column. The 0.25 arrives
    // there doubled, as 0.5.
    EXPECT_EQ(shear_shift_matrix({false, 0.25, 0.0}, {}).values[6], 0.5f);

    model::Radial radial{0.0, 0.5, 0.3, 0.1, {true, 0.1, 0.2}};
    Shader_program q;
    EXPECT_TRUE(apply_mask_radial(radial, q).variables.empty());
    radial.c6 = 0.0;
    q = apply_mask_radial(radial, q);
    // The model marks this offset as dynamic, but the variable of the mask must not become a
    // uniform.
    EXPECT_FALSE(q.variable("msk_radial_offset").dynamic);
    Shader_program nan_case;
    EXPECT_TRUE(apply_mask_radial({0.0, 1.0, NAN, NAN, {}}, nan_case).variables.empty());

    Shader_program c;
    c = apply_mask_constant({0.25}, c);
    // With emit off, a stage renews the value of its variable but adds no statement. The value
    // goes from 0.25 to 0.75 while the count of statements stays at 1.
    c.emit = false;
    c = apply_mask_constant({0.75}, c);
    EXPECT_EQ(std::get<float>(c.variable("msk_constant").value), 0.75f);
    EXPECT_EQ(c.statements.size(), 1u);
}

TEST(Shader_stages, extrinsics)
{
    model::Position origin;
    model::Orientation still;
    still.rotation = model::Euler{3, 0.0, 0.0, 0.0};
    Shader_program p;
    p = apply_fwd_extrinsic(make_extrinsic_stage(origin, still), p);
    EXPECT_TRUE(p.variables.empty());
    EXPECT_TRUE(p.statements.empty());
    EXPECT_EQ(p.functions.size(), 1u); // the helper

    model::Position moving;
    // A dynamic position has to be written even while it is zero, because it can change later. The
    // flag counts for each part by itself, so the rotation stays a const.
    moving.dynamic = true;
    p = apply_fwd_extrinsic(make_extrinsic_stage(moving, still), p);
    EXPECT_TRUE(p.variable("fwd_pos").dynamic);
    EXPECT_FALSE(p.variable("fwd_rot").dynamic);
    EXPECT_NE(p.statements.back().find("vec4( -0.0000000000000000, 1.0000000000000000, 0.0000000000000000, "
                                       "-1.0000000000000000)"),
              std::string::npos);

    model::Orientation yaw;
    yaw.rotation = model::Euler{0, pi / 2, 0.0, 0.0};
    Shader_program c;
    c = apply_bck_extrinsic(make_extrinsic_stage(origin, yaw), c);
    const auto m = std::get<Mat3>(c.variable("bck_rot").value).values;
    // Column by column: the first column is 0, 1, 0, so a yaw of 90 degrees takes x to y. The
    // tolerance is needed because the cosine of a rounded pi / 2 is not exactly zero.
    const float expected[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-7);
}

TEST(Shader_stages, quaternion_and_matrix_give_the_equal_euler_rotation)
{
    const model::Euler euler{0, 0.5, -0.3, 0.2}; // yaw, roll, pitch
    model::Orientation by_euler;
    by_euler.rotation = euler;
    // The function takes pitch before roll, the other way round from the fields of model::Euler,
    // so 0.2 and -0.3 change places.
    const auto r = keldo::prj::math::euler_rotation<double>(0, 0.5, 0.2, -0.3);
    glm::dmat3 g;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            g[col][row] = r[static_cast<std::size_t>(col * 3 + row)];
    const glm::dquat q = glm::quat_cast(g);
    model::Orientation by_quaternion;
    by_quaternion.rotation = model::Quaternion{q.x, q.y, q.z, q.w};
    model::Orientation by_matrix;
    // model::Matrix is filled row by row, while glm indexes the column first, so a row reads g[0],
    // g[1], g[2]. Mixing the two up would give the transpose, which is the inverse rotation.
    by_matrix.rotation = model::Matrix{g[0][0], g[1][0], g[2][0], g[0][1], g[1][1], g[2][1], g[0][2], g[1][2], g[2][2]};

    // bck_rot must be filled in whether statements are written or not, since with emit off the
    // values are all that a stage renews.
    for (const bool emit : {true, false})
    {
        Shader_program a;
        a.emit = emit;
        a = apply_bck_extrinsic(make_extrinsic_stage({}, by_euler), a);
        const auto want = std::get<Mat3>(a.variable("bck_rot").value).values;
        for (const auto* other : {&by_quaternion, &by_matrix})
        {
            Shader_program b;
            b.emit = emit;
            b = apply_bck_extrinsic(make_extrinsic_stage({}, *other), b);
            const auto got = std::get<Mat3>(b.variable("bck_rot").value).values;
            for (std::size_t i = 0; i < 9; ++i)
                EXPECT_NEAR(got[i], want[i], 1e-6) << i;
        }
    }
}

TEST(Shader_stages, planes)
{
    Shader_program p;
    // A fixed plane that covers the whole image changes nothing and is left out. The same plane
    // marked dynamic must stay, as its values may change.
    EXPECT_TRUE(apply_bck_plane(model::Plane{false, 0, 0, 1, 1}, p).variables.empty());
    auto d = apply_bck_plane(model::Plane{true, 0, 0, 1, 1}, p);
    const auto v = std::get<Vec4>(d.variable("bck_plane").value).values;
    EXPECT_EQ(v, (std::array<float, 4>{-1, -1, 1, 1}));
    Shader_program q;
    q = apply_fwd_plane(model::Plane{false, 0.25, 0.5, 0.5, 0.25}, q);
    // The corner moves to a range from -1 to 1, so x = 0.25 becomes 2 * 0.25 - 1 = -0.5, while
    // width and height stay as they are. The outer parentheses keep the macro from splitting its
    // arguments at the commas in the braces.
    EXPECT_EQ(std::get<Vec4>(q.variable("fwd_plane").value).values, (std::array<float, 4>{-0.5f, 0, 0.5f, 0.25f}));
}

// Every generated program passes Debian's glslangValidator, for every
// projection kind on both sides, masks and vignetting on and off, both profiles.
TEST(Shader_generator, generated_programs_pass_glslang_validator)
{
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("keldo_shader_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    int count = 0;
    // Six kinds, three photometric cases and two profiles make 36 programs, and so 72 files. Case
    // 0 has no photometric, 1 a constant mask with vignetting, and 2 a radial mask alone.
    for (int kind = 0; kind <= 5; ++kind)
        for (const int photometric : {0, 1, 2})
            for (const int profile : {0, 1})
            {
                auto camera = std::make_shared<model::Camera>();
                camera->intrinsic = std::make_shared<model::Intrinsic>();
                camera->intrinsic->projection = kind;
                camera->intrinsic->fov = {false, 2.5, 0.8};
                camera->intrinsic->distortion = model::Panotools{0.01, -0.02, 0.0};
                camera->intrinsic->offset = {false, 0.01, -0.02};
                camera->extrinsic = std::make_shared<model::Extrinsic>();
                camera->extrinsic->orientation.rotation = model::Euler{0, 0.2, 0.1, 0.3};
                camera->extrinsic->position = {false, 0.0, 0.0, 0.2};
                camera->image_plane = {true, 0.1, 0.0, 0.8, 1.0};
                camera->imagery = std::make_shared<model::Imagery>();
                camera->imagery->source = model::Extern{"stream://1"};
                if (photometric)
                {
                    camera->photometric = std::make_shared<model::Photometric>();
                    if (photometric == 1)
                    {
                        camera->photometric->mask = model::Constant{0.5};
                        camera->photometric->vignetting_correction = model::Radial{1.0, 0.1, 0.0, 0.0, {}};
                    }
                    else
                        camera->photometric->mask = model::Radial{1.0, -0.2, 0.0, 0.0, {}};
                }
                auto view = std::make_shared<model::View>();
                view->intrinsic = std::make_shared<model::Intrinsic>();
                // The view takes the next kind, and after 5 comes 0, so each kind occurs once on
                // either side and the two sides always differ.
                view->intrinsic->projection = (kind + 1) % 6;
                view->intrinsic->fov = {true, 1.5, 0.6};
                view->extrinsic = std::make_shared<model::Extrinsic>();
                view->extrinsic->position = {true, 0.0, 0.1, 0.0};
                view->extrinsic->orientation.rotation = model::Quaternion{};
                view->camera = camera;
                view->image_plane = {false, 0.0, 0.1, 1.0, 0.8};
                Shader_program program;
                program.profile = profile;
                program = apply_view_chain(*view, program);
                const auto s = build_view_shaders(program, 0);
                ASSERT_FALSE(s.vertex.empty()) << kind << " " << profile;
                // A rejected source still leaves its header lines, so a short text is the sign of
                // failure. build_view_shaders does not hand out the log, so the text is assembled
                // and optimised once more to show it.
                if (s.fragment.size() < 200u)
                {
                    Shader_optimizer o(profile, 1);
                    std::string unused;
                    const auto text = assemble_view_shaders(program, 0).fragment;
                    o.optimize(text, unused);
                    FAIL() << kind << " " << profile << "\n" << o.log() << "\n" << text;
                }
                // The extension tells glslangValidator which stage it is given.
                for (const auto& [text, ext] : {std::pair{s.vertex, "vert"}, std::pair{s.fragment, "frag"}})
                {
                    const auto file = dir / ("p" + std::to_string(count++) + "." + ext);
                    // The stream is a temporary, so the file is flushed and closed at the end of
                    // this statement, before the validator opens it.
                    std::ofstream(file) << text;
                    const std::string cmd = "glslangValidator '" + file.string() + "' >/dev/null 2>&1";
                    // Only the exit status counts, as the tool's output is thrown away. If the
                    // tool cannot be found, the shell returns a status other than 0 and the test
                    // fails as well.
                    EXPECT_EQ(std::system(cmd.c_str()), 0) << kind << " " << profile << "\n" << text;
                }
            }
    std::filesystem::remove_all(dir);
}

} // namespace
