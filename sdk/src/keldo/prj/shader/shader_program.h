// The GLSL program under construction for one view: its functions,
// statements, closing texts and declared variables, and the assembly of the
// view's and a scene's vertex and fragment sources, each checked by the GLSL
// optimiser layer.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace keldo::prj::shader
{

struct Vec2
{
    std::array<float, 2> values{};
};
struct Vec3
{
    std::array<float, 3> values{};
};
struct Vec4
{
    std::array<float, 4> values{};
};
// Matrices column by column.
struct Mat2
{
    std::array<float, 4> values{};
};
struct Mat3
{
    std::array<float, 9> values{};
};
struct Mat4
{
    std::array<float, 16> values{};
};

using Shader_value = std::variant<float, Vec2, Vec3, Vec4, Mat2, Mat3, Mat4>;

enum Glsl_profile : int
{
    desktop = 0, // GLSL 3.30 core
    es = 1,      // GLSL ES 3.00
};

// 0 and 1 read a 2D texture, 2 an external OES image.
using Source_texture_kind = int;

std::string glsl_declarator(const Shader_value& value, const std::string& name);
// The value in fixed notation with 16 decimals, each float widened to double.
std::string glsl_literal(const Shader_value& value);

class Shader_variable
{
public:
    Shader_value value = 0.0f;
    bool dynamic = false;
    std::string name_;

    void set_dynamic(bool flag) { dynamic = flag; }
    std::string name() const { return name_; }
    // A uniform when dynamic, otherwise a constant with its value.
    std::string declaration() const;
};

class Shader_program
{
public:
    std::set<std::string> functions;
    std::list<std::string> globals;
    std::list<std::string> statements;
    std::list<std::string> closings;
    std::list<std::string> trailing_statements;
    std::list<std::string> final_statements;
    std::map<std::string, Shader_variable> variables;
    int profile = desktop;
    bool emit = true;

    // The variable of that name, made (float 0, not dynamic) when absent.
    Shader_variable& variable(const std::string& name);
    void add_function(std::string text) { functions.insert(std::move(text)); }
    void add_statement(std::string text) { statements.push_back(std::move(text)); }
    // The text added last is emitted first.
    void add_closing(std::string text) { closings.push_front(std::move(text)); }
};

struct Shader_sources
{
    std::string vertex;
    std::string fragment;
};

// The fixed first lines: by profile, and by source texture kind.
const std::map<int, std::string>& version_lines();
const std::map<int, std::string>& sampler_lines();
const std::map<int, std::string>& extension_lines();

// Throws std::out_of_range for a profile other than 0 or 1 or a kind other
// than 0 to 2, before anything is optimised.
Shader_sources build_view_shaders(const Shader_program& program, Source_texture_kind kind);
// The view's two sources as assembled, before the optimiser.
Shader_sources assemble_view_shaders(const Shader_program& program, Source_texture_kind kind);
Shader_sources build_scene_shaders(std::uint64_t layer_count, std::uint64_t secondary_count, int profile);

// The fixed texts of the frame, for those who check the assembly.
const std::string& view_fragment_second_header();

class Shader_optimizer
{
public:
    // stage: 0 vertex, 1 fragment.
    Shader_optimizer(int profile, int stage);
    ~Shader_optimizer();
    Shader_optimizer(const Shader_optimizer&) = delete;
    Shader_optimizer& operator=(const Shader_optimizer&) = delete;

    // On success out is the optimised text; otherwise out is left alone.
    bool optimize(const std::string& source, std::string& out);
    // glslang's messages of the last failed call.
    const std::string& log() const { return log_; }

private:
    int profile_;
    int stage_;
    struct Context;
    Context* context_;
    std::string log_;
};

} // namespace keldo::prj::shader
