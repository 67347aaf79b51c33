// One set-up drawn by the CPU renderer and by the generated view program on
// Mesa's llvmpipe (EGL surfaceless, GLSL ES 3.00) from the same camera image
// of coloured markers: every marker lies within 1.5 pixels in both pictures.
// Both pictures and their difference are written as PNG files.
#include "camera_chain.h"
#include "renderer_setups.h"

#include "keldo/prj/shader/shader_program.h"
#include "keldo/prj/shader/shader_stages.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace keldo::cmp::plg::renderer::cpu;
using namespace keldo::test::renderer;
namespace shader = keldo::prj::shader;

// The output is 4:3 because fisheye_view gives its view a ratio of 0.75, and 240 / 320 is 0.75.
constexpr int camera_size = 256;
constexpr int out_w = 320;
constexpr int out_h = 240;

// A grey camera image with 7 x 7 markers, each 5 x 5 pixels of its own colour.
std::vector<std::uint8_t> marker_image(std::map<std::uint32_t, int>& markers)
{
    // The background grey of 40 lies below every marker channel, which start at 60 for red and
    // green and 200 for blue, so centroids never takes background for a marker.
    std::vector<std::uint8_t> image(camera_size * camera_size * 3, 40);
    int id = 0;
    for (int my = 0; my < 7; ++my)
        for (int mx = 0; mx < 7; ++mx, ++id)
        {
            // Blue alone tells the markers apart: id runs from 0 to 48, so id % 50 is id itself.
            // Marker 1, for example, is (97, 131, 201). Red and green stay at or below 249, so the
            // casts lose nothing.
            const std::uint8_t r = static_cast<std::uint8_t>(60 + (id * 37) % 190);
            const std::uint8_t g = static_cast<std::uint8_t>(60 + (id * 71) % 190);
            const std::uint8_t b = static_cast<std::uint8_t>(200 + id % 50);
            // The key packs the colour as red, green, blue from the high byte down. centroids
            // builds its lookup key the same way, so the two must change together.
            markers[(r << 16) | (g << 8) | b] = id;
            // Centres run from 20 to 20 + 6 * 36 = 236, so the two pixels on either side stay
            // within 18 to 238 and the writes need no bounds check.
            const int cx = 20 + mx * 36, cy = 20 + my * 36;
            for (int y = cy - 2; y <= cy + 2; ++y)
                for (int x = cx - 2; x <= cx + 2; ++x)
                {
                    auto* p = &image[static_cast<std::size_t>((y * camera_size + x) * 3)];
                    p[0] = r;
                    p[1] = g;
                    p[2] = b;
                }
        }
    return image;
}

struct Centroid
{
    // While centroids scans the picture these hold sums of columns and rows; its last loop turns
    // them into means.
    double x = 0, y = 0;
    int count = 0;
};

// Finds each marker by exact colour and averages the positions of its pixels. A blended pixel
// matches no key and is ignored, so both renderers must copy camera pixels unchanged for a marker
// to be found. A marker without any pixel gets no entry, so count is at least one wherever the
// division is made.
std::map<int, Centroid> centroids(const std::vector<std::uint8_t>& rgb, const std::map<std::uint32_t, int>& markers)
{
    std::map<int, Centroid> found;
    for (int r = 0; r < out_h; ++r)
        for (int c = 0; c < out_w; ++c)
        {
            const auto* p = &rgb[static_cast<std::size_t>((r * out_w + c) * 3)];
            const auto it = markers.find((static_cast<std::uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2]);
            if (it == markers.end())
                continue;
            auto& m = found[it->second];
            m.x += c;
            m.y += r;
            ++m.count;
        }
    for (auto& [id, m] : found)
    {
        m.x /= m.count;
        m.y /= m.count;
    }
    return found;
}

// Owns an OpenGL ES 3 context that is current on the constructing thread for as long as the object
// lives. If any step of the set-up fails, the constructor returns early with ok() false and the
// test is skipped.
class Egl_context
{
public:
    Egl_context()
    {
        auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!get_display)
            return;
        display_ = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr))
            return;
        // eglCreateContext makes a context for the API bound at that moment, so the binding has to
        // come first.
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        // The context is made current without any surface, so there is no default framebuffer to
        // draw to; render_gl attaches a texture to a framebuffer of its own.
        ok_ = context_ != EGL_NO_CONTEXT && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    }
    ~Egl_context()
    {
        if (context_ != EGL_NO_CONTEXT)
        {
            // EGL puts off destroying a context that is still current, so it is released first.
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
        // The display stays initialized until the process ends: terminating it
        // unloads Mesa's driver, and what the driver keeps for the process
        // would then reach the sanitizers' leak check with no module named.
    }
    bool ok() const { return ok_; }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    bool ok_ = false;
};

// Returns the shader object even when compilation fails and adds the compiler's message to the
// log. The caller needs no check of its own, since linking then fails too.
GLuint compile(GLenum type, const std::string& text, std::string& log)
{
    const GLuint s = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint done = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &done);
    if (!done)
    {
        char buffer[4096] = {};
        glGetShaderInfoLog(s, sizeof buffer, nullptr, buffer);
        log += buffer;
    }
    return s;
}

// The view program of the view on the camera image; rows top first.
std::vector<std::uint8_t> render_gl(const m::View& view, const std::vector<std::uint8_t>& camera, std::string& log)
{
    shader::Shader_program program;
    program.profile = shader::es;
    // The chain starts from the program that already carries the profile, and its result replaces
    // that program, so the profile has to be set before this call.
    program = shader::apply_view_chain(view, program);
    const auto sources = shader::build_view_shaders(program, 0);
    // An empty picture is how this function reports failure; the test asserts on it and prints the
    // log.
    if (sources.vertex.empty())
    {
        log = "optimiser refused the sources";
        return {};
    }
    const GLuint p = glCreateProgram();
    glAttachShader(p, compile(GL_VERTEX_SHADER, sources.vertex, log));
    glAttachShader(p, compile(GL_FRAGMENT_SHADER, sources.fragment, log));
    // Bound locations take effect at the next link, so these calls must precede glLinkProgram. The
    // numbers 0 and 1 are those the vertex attribute calls below use.
    glBindAttribLocation(p, 0, "pos");
    glBindAttribLocation(p, 1, "tex");
    glLinkProgram(p);
    GLint linked = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        log += "link failed\n" + sources.fragment;
        return {};
    }
    glUseProgram(p);
    // Only the sampler "source" is given a value here. A dynamic variable would need one as well,
    // so its name goes into the log, which the test expects to be empty even when a picture is
    // returned.
    for (const auto& [name, variable] : program.variables)
        if (variable.dynamic)
            log += "unexpected uniform " + name;

    GLuint textures[2];
    glGenTextures(2, textures);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    // Camera rows are packed without padding, at 3 bytes a pixel. A row of 256 * 3 = 768 bytes
    // would also fit the default alignment of 4, but other widths might not.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, camera_size, camera_size, 0, GL_RGB, GL_UNSIGNED_BYTE, camera.data());
    // Nearest sampling keeps the marker colours exact for centroids. The minifying filter must be
    // set in any case: its default expects mipmaps, and with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glUniform1i(glGetUniformLocation(p, "source"), 0);

    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, out_w, out_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
    // Unit 0 still holds the render target at this point. The camera texture has to be bound
    // again, or the shader would sample the texture it is drawing into.
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glViewport(0, 0, out_w, out_h);
    // The target was allocated without data, so its contents are undefined until this clear.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    // Each corner is x, y, then the two texture coordinates: 16 bytes in all, with the texture
    // part at offset 8. The order suits a triangle strip that covers the whole viewport.
    const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    std::vector<std::uint8_t> rgba(out_w * out_h * 4);
    glReadPixels(0, 0, out_w, out_h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Alpha is dropped and the rows are turned over: output row 0 comes from row 239 of what was
    // read. This gives the same layout as the CPU picture, so the two can be compared byte by
    // byte.
    std::vector<std::uint8_t> rgb(out_w * out_h * 3);
    for (int r = 0; r < out_h; ++r) // GL's first row is the bottom one
        for (int c = 0; c < out_w; ++c)
            std::memcpy(&rgb[static_cast<std::size_t>((r * out_w + c) * 3)],
                        &rgba[static_cast<std::size_t>(((out_h - 1 - r) * out_w + c) * 4)], 3);
    glDeleteBuffers(1, &buffer);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(2, textures);
    glDeleteProgram(p);
    return rgb;
}

void write_png(const std::filesystem::path& file, const std::vector<std::uint8_t>& rgb)
{
    // The Mat borrows the vector's memory without copying, hence the const_cast; the pixels are
    // only read. OpenCV writes images from BGR, so red and blue are swapped first.
    cv::Mat image(out_h, out_w, CV_8UC3, const_cast<std::uint8_t*>(rgb.data()));
    cv::Mat bgr;
    cv::cvtColor(image, bgr, cv::COLOR_RGB2BGR);
    cv::imwrite(file.string(), bgr);
}

TEST(Cpu_and_shader, draw_the_markers_at_the_same_places)
{
    Egl_context egl;
    if (!egl.ok())
        GTEST_SKIP() << "no EGL surfaceless context on this machine";
    std::map<std::uint32_t, int> markers;
    const auto camera_image = marker_image(markers);

    const m::Euler euler{0, 0.3, 0.15, -0.2};
    // The nine values are read column by column: r[1] is row 1 of column 0. glm::dmat3 is indexed
    // that way too, while m::Matrix below is filled along the rows and so takes r[0], r[3], r[6]
    // first.
    const auto r = keldo::prj::math::orientation_rotation<double>(euler);
    glm::dmat3 g;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            g[c][row] = r[static_cast<std::size_t>(c * 3 + row)];
    const glm::dquat q = glm::quat_cast(g);
    // The same rotation in three notations, so each conversion in both renderers is held to the
    // same camera pose.
    const std::vector<std::pair<std::string, m::Rotation>> rotations = {
        {"euler", euler},
        {"matrix", m::Matrix{r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]}},
        {"quaternion", m::Quaternion{q.x, q.y, q.z, q.w}}};
    // The folder is kept after the run so that the pictures can be looked at; the next run
    // overwrites them.
    const auto folder = std::filesystem::temp_directory_path() / "keldo_cpu_and_shader";
    std::filesystem::create_directories(folder);
    for (const auto& [name, rotation] : rotations)
    {
        const auto view = fisheye_view(rotation);
        Output_image cpu(out_w, out_h);
        Camera_chain(*view).compose({camera_image.data(), camera_size, camera_size}, cpu, {});
        std::string log;
        const auto gl = render_gl(*view, camera_image, log);
        ASSERT_FALSE(gl.empty()) << name << ": " << log;
        EXPECT_TRUE(log.empty()) << name << ": " << log;

        std::vector<std::uint8_t> difference(gl.size());
        for (std::size_t i = 0; i < gl.size(); ++i)
            difference[i] = static_cast<std::uint8_t>(std::abs(int(gl[i]) - int(cpu.bytes[i])));
        write_png(folder / (name + "_cpu.png"), cpu.bytes);
        write_png(folder / (name + "_shader.png"), gl);
        write_png(folder / (name + "_difference.png"), difference);

        const auto in_cpu = centroids(cpu.bytes, markers);
        const auto in_gl = centroids(gl, markers);
        // Without a minimum, a picture with no markers would pass, as the loop below would have
        // nothing to compare.
        ASSERT_GE(in_cpu.size(), 6u) << name;
        for (const auto& [id, a] : in_cpu)
        {
            // Centroids are compared only from 5 to 314 across and 5 to 234 down, and only for
            // markers with at least four pixels. The CPU picture decides which markers are looked
            // up in the other one.
            if (a.count < 4 || a.x < 5 || a.y < 5 || a.x > out_w - 6 || a.y > out_h - 6)
                continue; // a marker cut by the picture's edge
            const auto it = in_gl.find(id);
            ASSERT_NE(it, in_gl.end()) << name << " marker " << id;
            // The limit is on the straight distance: one pixel off in both directions gives 1.41
            // and passes, two pixels off in one direction fails.
            EXPECT_LE(std::hypot(it->second.x - a.x, it->second.y - a.y), 1.5)
                << name << " marker " << id << " cpu " << a.x << "," << a.y << " shader " << it->second.x << ","
                << it->second.y;
        }
    }
}

} // namespace
