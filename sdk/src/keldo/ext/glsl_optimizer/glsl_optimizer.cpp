/*
 * Checks one GLSL text by parsing it with glslang as a single shader stage and then linking that
 * stage alone. Creating a Context sets up glslang's tables, and each optimize call builds its own
 * shader and program, so calls share only the target.
 */
#include "keldo/ext/glsl_optimizer/glsl_optimizer.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <mutex>

namespace keldo::ext::glsl_optimizer
{
namespace
{
// glslang's process-wide tables: made once, kept for the process (their
// release is not reference-counted across threads).
void initialize_process()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}
} // namespace

Context::Context(Target target) : target_(target)
{
    initialize_process();
}

Context::~Context() = default;

Result Context::optimize(Shader_type type, const std::string& source) const
{
    const EShLanguage stage = type == Shader_type::Vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    const char* text = source.c_str();
    const int length = static_cast<int>(source.size());
    // The shader keeps these pointers instead of a copy, so the text and its length must stay
    // alive until parse returns.
    shader.setStringsWithLengths(&text, &length, 1);
    const bool es = target_ == Target::OpenGLES3;
    const int version = es ? 300 : 330;
    const EProfile profile = es ? EEsProfile : ECoreProfile;
    // Plain GLSL for an OpenGL driver: no SPIR-V client rules.
    Result r;
    const EShMessages messages = static_cast<EShMessages>(EShMsgDefault);
    // Version and profile are defaults for a text without a #version line; the false keeps them
    // from overriding one that has it.
    if (!shader.parse(GetDefaultResources(), version, profile, false, true, messages))
    {
        r.log = shader.getInfoLog();
        return r;
    }
    // Declared after the shader so that it is destroyed first, as glslang requires of a program
    // that refers to shaders.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages))
    {
        r.log = program.getInfoLog();
        return r;
    }
    r.ok = true;
    r.output = source;
    return r;
}

} // namespace keldo::ext::glsl_optimizer
