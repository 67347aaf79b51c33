/*
 * Puts together the GLSL of a view and of a scene: fixed frame texts are joined with the
 * functions, variables and statements collected in a Shader_program, and each source then passes
 * once through the GLSL optimiser. assemble_view_shaders only concatenates, so the order of its
 * appends is the order of the shader; build_view_shaders optimises that text and rewrites the head
 * of the fragment source. A scene has no collected parts and is printed from a template. The
 * version, sampler and extension tables are shared constants, looked up with at(), so an unknown
 * key throws before an optimiser is made.
 */
#include "keldo/prj/shader/shader_program.h"

#include "keldo/ext/glsl_optimizer/glsl_optimizer.h"
#include "keldo/prj/shader/printf_text.h"

#include <fmt/format.h>

namespace keldo::prj::shader
{
namespace
{
// The GLSL of the frame. The view's fragment program works on t_particle: xyz
// the running point or direction, w 1 while the point is valid and 0 once a
// stage refused it; t_weight is the photometric weight of the colour.
const char* const view_vertex_body = "in highp vec2 pos;\n"
                                     "in highp vec2 tex;\n"
                                     "out highp vec2 v_tex;\n"
                                     "void main() {\n"
                                     "    v_tex = tex;\n"
                                     "    gl_Position = vec4(pos, 0.0, 1.0);\n"
                                     "}\n";

// GLSL ES gives float no default precision in fragment shaders, so the precision line has to come
// before the first float declaration. The sampler line is appended separately because it depends
// on the texture kind.
const char* const view_fragment_header = "precision highp float;\n"
                                         "in highp vec2 v_tex;\n"
                                         "out highp vec4 frag_colour;\n";

// Texture coordinates 0..1 become image coordinates -1..1: v_tex (0.75, 0.5) starts as (0.5, 0).
// The stage statements name t_particle and t_weight literally, so neither can be renamed here
// alone.
const char* const view_main_opening = "void main() {\n"
                                      "    highp vec4 t_particle = vec4(v_tex * 2.0 - 1.0, 0.0, 1.0);\n"
                                      "    highp float t_weight = 1.0;\n";

// The camera image's rows are uploaded as stored, top row first.
const char* const view_main_end =
    "    if (t_particle.w == 0.0) {\n"
    "        frag_colour = vec4(0.0, 0.0, 0.0, 0.0);\n"
    "    } else {\n"
    "        highp vec2 uv = vec2((t_particle.x + 1.0) * 0.5, 1.0 - (t_particle.y + 1.0) * 0.5);\n"
    "        frag_colour = vec4(texture(source, uv).rgb * t_weight, 1.0);\n"
    "    }\n"
    "}\n";

// Has no line break of its own: build_view_shaders appends the optimised text from its first line
// break on, which ends this comment line.
const char* const view_second_header = "// keldo view program";

// The placeholder takes a version line, which brings its own line break.
const char* const scene_vertex_template = "%s"
                                          "in highp vec2 pos;\n"
                                          "in highp vec2 tex;\n"
                                          "out highp vec2 v_tex;\n"
                                          "void main() {\n"
                                          "    v_tex = tex;\n"
                                          "    gl_Position = vec4(pos, 0.0, 1.0);\n"
                                          "}\n";

// Each view is one layer; later layers cover earlier ones by their alpha.
const char* const scene_fragment_template = "%s"
                                            "precision highp float;\n"
                                            "precision highp sampler2DArray;\n"
                                            "uniform highp sampler2DArray sources;\n"
                                            "in highp vec2 v_tex;\n"
                                            "out highp vec4 frag_colour;\n"
                                            "const int layer_count = %llu;\n"
                                            "void main() {\n"
                                            "    highp vec4 c = vec4(0.0);\n"
                                            "    for (int i = 0; i < layer_count; ++i) {\n"
                                            "        highp vec4 s = texture(sources, vec3(v_tex, float(i)));\n"
                                            "        c = mix(c, s, s.a);\n"
                                            "    }\n"
                                            "    frag_colour = c;\n"
                                            "}\n";

// With several secondary layers, the first secondary_count layers are
// averaged where they overlap before the others cover them.
const char* const scene_fragment_secondary_template =
    "%s"
    "precision highp float;\n"
    "precision highp sampler2DArray;\n"
    "uniform highp sampler2DArray sources;\n"
    "in highp vec2 v_tex;\n"
    "out highp vec4 frag_colour;\n"
    "const int secondary_count = %llu;\n"
    "highp vec4 secondary[%llu];\n"
    "const int layer_count = %llu;\n"
    "highp vec4 layers[%llu + 1];\n"
    "void main() {\n"
    "    for (int i = 0; i < layer_count; ++i)\n"
    "        layers[i] = texture(sources, vec3(v_tex, float(i)));\n"
    "    highp vec4 sum = vec4(0.0);\n"
    "    for (int i = 0; i < secondary_count; ++i) {\n"
    "        secondary[i] = i < layer_count ? layers[i] : vec4(0.0);\n"
    "        sum += vec4(secondary[i].rgb * secondary[i].a, secondary[i].a);\n"
    "    }\n"
    "    highp vec4 c = sum.a > 0.0 ? vec4(sum.rgb / sum.a, 1.0) : vec4(0.0);\n"
    "    for (int i = secondary_count; i < %llu; ++i)\n"
    "        c = mix(c, layers[i], layers[i].a);\n"
    "    frag_colour = c;\n"
    "}\n";

// Fixed notation keeps a decimal point in whole numbers too, so GLSL reads floats and not ints.
// The values 0.5 and 1 with type vec2 give " vec2( 0.5000000000000000, 1.0000000000000000) ".
// Matrix values go out in stored order, column by column, as GLSL's constructors take them.
template <std::size_t N> std::string literal_of(const char* type, const std::array<float, N>& values)
{
    std::string out = fmt::format(" {}(", type);
    for (std::size_t i = 0; i < N; ++i)
        out += (i == 0 ? fmt::format(" {:.16f}", static_cast<double>(values[i]))
                       : fmt::format(", {:.16f}", static_cast<double>(values[i])));
    out += ") ";
    return out;
}

// The optimiser's verdict is not passed on: a refused source leaves out empty, so source becomes
// the empty string, and the log ends with the local optimiser.
void optimize_into(int profile, int stage, std::string& source)
{
    Shader_optimizer optimizer(profile, stage);
    std::string out;
    optimizer.optimize(source, out);
    source = std::move(out);
}
} // namespace

std::string glsl_declarator(const Shader_value& value, const std::string& name)
{
    // Indexed by the variant's alternative, so the order must follow Shader_value: a Vec3 has
    // index 2 and gives "vec3 ".
    static const char* const types[] = {"float ", "vec2 ", "vec3 ", "vec4 ", "mat2 ", "mat3 ", "mat4 "};
    return types[value.index()] + name;
}

std::string glsl_literal(const Shader_value& value)
{
    // One overload for each alternative of Shader_value; a new struct alternative does not compile
    // until it has one here.
    struct Visitor
    {
        std::string operator()(float v) const { return fmt::format(" {:.16f} ", static_cast<double>(v)); }
        std::string operator()(const Vec2& v) const { return literal_of("vec2", v.values); }
        std::string operator()(const Vec3& v) const { return literal_of("vec3", v.values); }
        std::string operator()(const Vec4& v) const { return literal_of("vec4", v.values); }
        std::string operator()(const Mat2& v) const { return literal_of("mat2", v.values); }
        std::string operator()(const Mat3& v) const { return literal_of("mat3", v.values); }
        std::string operator()(const Mat4& v) const { return literal_of("mat4", v.values); }
    };
    return std::visit(Visitor{}, value);
}

std::string Shader_variable::declaration() const
{
    // A uniform's text carries no value, so the host has to set it at run time; a constant's value
    // is part of the source, and changing it means building the shader again.
    if (dynamic)
        return "uniform highp " + glsl_declarator(value, name_) + ";\n";
    return "const highp " + glsl_declarator(value, name_) + " = " + glsl_literal(value) + ";\n";
}

Shader_variable& Shader_program::variable(const std::string& name)
{
    // Map nodes do not move on insertion, so callers may hold this reference while they create
    // further variables, as apply_extrinsic does with two of them.
    Shader_variable& v = variables[name];
    v.name_ = name;
    return v;
}

const std::map<int, std::string>& version_lines()
{
    // Keyed by Glsl_profile. GLSL wants the version line before everything else, hence its place
    // at the head of each source.
    static const std::map<int, std::string> table{{0, "#version 330 core \n"}, {1, "#version 300 es \n"}};
    return table;
}

const std::map<int, std::string>& sampler_lines()
{
    // Kind 2 uses a sampler type that exists only with the extension that extension_lines gives
    // for the same kind; the two tables must keep the same keys.
    static const std::map<int, std::string> table{{0, "uniform highp sampler2D source; \n"},
                                                  {1, "uniform highp sampler2D source; \n"},
                                                  {2, "uniform highp samplerExternalOES source; \n"}};
    return table;
}

const std::map<int, std::string>& extension_lines()
{
    static const std::map<int, std::string> table{
        {0, ""}, {1, ""}, {2, "#extension GL_OES_EGL_image_external_essl3 : require \n"}};
    return table;
}

const std::string& view_fragment_second_header()
{
    static const std::string text = view_second_header;
    return text;
}

Shader_sources assemble_view_shaders(const Shader_program& program, Source_texture_kind kind)
{
    const std::string& v = version_lines().at(program.profile);
    const std::string& e = extension_lines().at(kind);
    const std::string& s = sampler_lines().at(kind);

    Shader_sources out;
    out.vertex = v + view_vertex_body;

    std::string& f = out.fragment;
    // The extension line has to stand before the first declaration, so it goes between the version
    // line and the header.
    f = v + e + view_fragment_header + s;
    for (const auto& [name, variable] : program.variables)
        f += variable.declaration();
    for (const auto& text : program.globals)
        f += text;
    // The set yields each function once, in alphabetical order of its text, not in the order of
    // adding. GLSL needs a function declared before its call: the helpers begin with "bool" or
    // "highp" and so come before the stage functions, which begin with "void". A helper whose text
    // sorts after its caller would break the shader.
    for (const auto& text : program.functions)
        f += text;
    f += view_main_opening;
    // From here on the texts stand inside main and run in the order they were added, each stage
    // working on the point the one before it left.
    for (const auto& text : program.statements)
        f += text;
    for (const auto& text : program.trailing_statements)
        f += text;
    for (const auto& text : program.final_statements)
        f += text;
    for (const auto& text : program.closings)
        f += text;
    f += view_main_end;
    return out;
}

Shader_sources build_view_shaders(const Shader_program& program, Source_texture_kind kind)
{
    Shader_sources out = assemble_view_shaders(program, kind);
    const std::string& v = version_lines().at(program.profile);
    const std::string& e = extension_lines().at(kind);
    std::string& f = out.fragment;
    optimize_into(program.profile, 0, out.vertex);
    optimize_into(program.profile, 1, out.fragment);

    // The first line of the optimised fragment source is replaced by the version line, the
    // extension line and the marker. Text without a line break, the empty text of a refused source
    // included, gives the head alone. The vertex source stays as the optimiser returned it.
    const std::size_t line_end = f.find('\n');
    const std::string head = v + e + view_second_header;
    f = line_end == std::string::npos ? head : head + f.substr(line_end);
    return out;
}

Shader_sources build_scene_shaders(std::uint64_t layer_count, std::uint64_t secondary_count, int profile)
{
    const std::string& v = version_lines().at(profile);
    using ull = unsigned long long;
    Shader_sources out;
    out.vertex = printf_text(scene_vertex_template, v.c_str());
    // One secondary layer needs no averaging, so 0 and 1 take the plain template. With 5 layers
    // and 2 secondary ones, layers 0 and 1 are averaged by alpha, then layers 2 to 4 are mixed
    // over the result. The arguments must keep the order and the unsigned long long type of the
    // template's placeholders.
    if (secondary_count <= 1)
        out.fragment = printf_text(scene_fragment_template, v.c_str(), static_cast<ull>(layer_count));
    else
        out.fragment = printf_text(scene_fragment_secondary_template, v.c_str(), static_cast<ull>(secondary_count),
                                     static_cast<ull>(secondary_count), static_cast<ull>(layer_count),
                                     static_cast<ull>(layer_count), static_cast<ull>(layer_count));
    optimize_into(profile, 0, out.vertex);
    optimize_into(profile, 1, out.fragment);
    return out;
}

// Keeps the optimiser library's types out of the header, which only declares this struct.
struct Shader_optimizer::Context
{
    explicit Context(ext::glsl_optimizer::Target target) : context(target) {}
    ext::glsl_optimizer::Context context;
};

// A profile other than es selects the desktop target. The context is owned by this object, and
// copying is deleted so that it is freed once.
Shader_optimizer::Shader_optimizer(int profile, int stage)
    : profile_(profile), stage_(stage),
      context_(new Context(profile == es ? ext::glsl_optimizer::Target::OpenGLES3
                                         : ext::glsl_optimizer::Target::OpenGL))
{
}

// Has to stay below the definition of Context, since delete needs the complete type to run its
// destructor.
Shader_optimizer::~Shader_optimizer()
{
    delete context_;
}

bool Shader_optimizer::optimize(const std::string& source, std::string& out)
{
    // A stage other than 0 counts as fragment.
    auto result = context_->context.optimize(stage_ == 0 ? ext::glsl_optimizer::Shader_type::Vertex
                                                         : ext::glsl_optimizer::Shader_type::Fragment,
                                             source);
    if (!result.ok)
    {
        // A later success does not clear the log, so the return value, not an empty log, tells
        // whether a call succeeded.
        log_ = std::move(result.log);
        return false;
    }
    out = std::move(result.output);
    return true;
}

} // namespace keldo::prj::shader
