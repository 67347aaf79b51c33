/*
 * Keeps the generated program of one view and hands out its sources and uniforms in plain types.
 * build has to come first because it generates the code; sources then writes that code out for
 * desktop OpenGL or OpenGL ES. refresh runs the same chain for new values only, which
 * for_each_uniform reports.
 */
#include "keldo/prj/qt/scenegraph/view_shader_state.h"

#include "keldo/prj/shader/shader_program.h"
#include "keldo/prj/shader/shader_stages.h"

#include <utility>
#include <variant>

namespace keldo::prj::qt::scenegraph
{

namespace sh = keldo::prj::shader;

namespace
{

// On desktop OpenGL Qt defines lowp, mediump and highp away right after the
// version line, which leaves the generated "precision highp float;" without
// its qualifier; the qualifiers are keywords of GLSL 3.30, so they are
// brought back.
std::string with_precision_qualifiers(std::string source, bool es)
{
    // For a source of "#version 330" followed by "void main()" the #undef lines land between the
    // two, since the version line has to stay first. ES sources and sources that do not begin with
    // a version line pass unchanged.
    if (es || source.rfind("#version", 0) != 0)
        return source;
    const std::size_t line_end = source.find('\n');
    const std::string undefine = "#undef lowp\n#undef mediump\n#undef highp\n";
    if (line_end == std::string::npos)
        return source + "\n" + undefine;
    source.insert(line_end + 1, undefine);
    return source;
}

View_sources for_context(sh::Shader_sources built, bool es)
{
    return {with_precision_qualifiers(std::move(built.vertex), es),
            with_precision_qualifiers(std::move(built.fragment), es)};
}

} // namespace

struct View_shader_state::State
{
    sh::Shader_program program;
};

View_shader_state::View_shader_state() : state_(std::make_unique<State>()) {}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
View_shader_state::~View_shader_state() = default;

void View_shader_state::build(const keldo::prj::model::View& view)
{
    state_->program = sh::Shader_program{};
    // emit makes the chain write code along with the values; it goes off again afterwards because
    // later runs change values only.
    state_->program.emit = true;
    state_->program = sh::apply_view_chain(view, std::move(state_->program));
    state_->program.emit = false;
}

void View_shader_state::refresh(const keldo::prj::model::View& view)
{
    state_->program.emit = false;
    state_->program = sh::apply_view_chain(view, std::move(state_->program));
    state_->program.emit = false;
}

View_sources View_shader_state::sources(bool es) const
{
    // Works on a copy, so that choosing the profile leaves the kept program as it is.
    sh::Shader_program program = state_->program;
    program.profile = es ? sh::es : sh::desktop;
    return for_context(sh::build_view_shaders(program, 0), es);
}

void View_shader_state::for_each_uniform(const Uniform_visitor& visit) const
{
    struct Visitor
    {
        const Uniform_visitor& visit;
        const std::string& name;
        void operator()(float v) const { visit(name, Float, &v); }
        void operator()(const sh::Vec2& v) const { visit(name, Vec2, v.values.data()); }
        void operator()(const sh::Vec3& v) const { visit(name, Vec3, v.values.data()); }
        void operator()(const sh::Vec4& v) const { visit(name, Vec4, v.values.data()); }
        void operator()(const sh::Mat2& v) const { visit(name, Mat2, v.values.data()); }
        void operator()(const sh::Mat3& v) const { visit(name, Mat3, v.values.data()); }
        void operator()(const sh::Mat4& v) const { visit(name, Mat4, v.values.data()); }
    };
    // Variables that are not dynamic are left out. The pointer passed to visit must not be kept:
    // for a float it is the address of a parameter that ends with the call.
    for (const auto& [name, variable] : state_->program.variables)
        if (variable.dynamic)
            std::visit(Visitor{visit, name}, variable.value);
}

View_sources composite_sources(std::size_t view_count, bool es)
{
    return for_context(sh::build_scene_shaders(view_count, 0, es ? sh::es : sh::desktop), es);
}

} // namespace keldo::prj::qt::scenegraph
