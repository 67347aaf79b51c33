// A small GLSL optimiser layer: a context per target (GLSL ES 3.00 or desktop
// GLSL 3.30 core) that takes one text of one shader stage and reports
// success with an output text. This build passes a text through unchanged
// once Debian's glslang has accepted it for the target and stage; a text
// glslang rejects fails with glslang's log.
#pragma once

#include <memory>
#include <string>

namespace keldo::ext::glsl_optimizer
{

enum class Target
{
    OpenGL,   // desktop GLSL 3.30 core
    OpenGLES3 // GLSL ES 3.00
};

enum class Shader_type
{
    Vertex,
    Fragment
};

struct Result
{
    bool ok = false;
    std::string output; // the optimised text when ok
    std::string log;    // glslang's messages when not ok
};

class Context
{
public:
    explicit Context(Target target);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Target target() const { return target_; }

    // Safe to call from several contexts on several threads.
    Result optimize(Shader_type type, const std::string& source) const;

private:
    Target target_;
};

} // namespace keldo::ext::glsl_optimizer
