#include "camera_chain.h"
#include "renderer_setups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{
using namespace keldo::cmp::plg::renderer::cpu;
using namespace keldo::test::renderer;

std::vector<std::uint8_t> pattern(int w, int h)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h * 3));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
        {
            auto* p = &bytes[static_cast<std::size_t>((r * w + c) * 3)];
            p[0] = static_cast<std::uint8_t>(1 + c % 250);
            p[1] = static_cast<std::uint8_t>(1 + r % 250);
            p[2] = static_cast<std::uint8_t>(1 + (r * 7 + c * 3) % 250);
        }
    return bytes;
}

TEST(Cpu_renderer_chain, blending)
{
    const std::uint8_t source[3] = {200, 200, 200};
    std::uint8_t output[3] = {100, 100, 100};
    blend_pixel(source, output, blend_weight(0.5f));
    EXPECT_EQ(output[0], 169);
    const std::uint8_t white[3] = {255, 255, 255};
    std::uint8_t full[3] = {255, 255, 255};
    blend_pixel(white, full, blend_weight(1.0f));
    EXPECT_EQ(full[0], 255);
    // A black output pixel takes the source as it is, whatever the weight.
    std::uint8_t black[3] = {0, 0, 0};
    blend_pixel(source, black, 0.9f);
    EXPECT_EQ(black[2], 200);
    EXPECT_NEAR(blend_weight(0.5f), 0.31122968f, 1e-6f);
}

TEST(Cpu_renderer_chain, identity_setup_copies_pixel_for_pixel)
{
    const int w = 96, h = 64;
    auto cam = camera(intrinsic(1, 1.2, 0.75), extrinsic(m::Euler{0, 0, 0, 0}), "keldo:/pipe?streams=1");
    auto v = view(intrinsic(1, 1.2, 0.75), extrinsic(m::Euler{0, 0, 0, 0}), cam);
    Camera_chain chain(*v);
    const auto bytes = pattern(w, h);
    Output_image out(w, h);
    chain.compose({bytes.data(), w, h}, out, {});
    int exact = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
        {
            const auto* o = &out.bytes[static_cast<std::size_t>((r * w + c) * 3)];
            // Rounding just below a pixel boundary may take the pixel before.
            const int dc = (1 + c % 250) - o[0];
            const int dr = (1 + r % 250) - o[1];
            EXPECT_TRUE((dc == 0 || dc == 1) && (dr == 0 || dr == 1)) << r << " " << c;
            exact += (dc == 0 && dr == 0);
        }
    EXPECT_GT(exact, w * h / 2);
}

TEST(Cpu_renderer_chain, table_and_per_pixel_evaluation_give_the_same_bytes)
{
    const auto v = fisheye_view();
    // A second camera blending over the first.
    auto second = fisheye_view(m::Euler{2, 0.6, -0.1, 0.2});
    Camera_chain a(*v), b(*second);
    const Camera_chain a_ref(*v), b_ref(*second);
    std::atomic<int> logged_table{0}, logged_direct{0};
    for (const auto& [w, h] : {std::pair{80, 80}, std::pair{120, 90}})
    {
        const auto first = pattern(w, h);
        auto other = pattern(w, h);
        for (auto& byte : other)
            byte = static_cast<std::uint8_t>(255 - byte);
        Output_image table(160, 100), direct(160, 100);
        a.compose({first.data(), w, h}, table, [&] { ++logged_table; });
        b.compose({other.data(), w, h}, table, [&] { ++logged_table; });
        a_ref.compose_per_pixel({first.data(), w, h}, direct, [&] { ++logged_direct; });
        b_ref.compose_per_pixel({other.data(), w, h}, direct, [&] { ++logged_direct; });
        EXPECT_EQ(table.bytes, direct.bytes) << w << "x" << h;
        int drawn = 0;
        for (std::size_t i = 0; i < table.bytes.size(); i += 3)
            drawn += table.bytes[i] != 0;
        EXPECT_GT(drawn, 1000);
    }
    EXPECT_EQ(logged_table.load(), logged_direct.load());
}

TEST(Cpu_renderer_chain, matrix_and_quaternion_orientations_draw_as_euler)
{
    const m::Euler euler{0, 0.3, 0.15, -0.2};
    const auto r = keldo::prj::math::orientation_rotation<double>(euler);
    m::Matrix matrix{r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]};
    glm::dmat3 g;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            g[c][row] = r[static_cast<std::size_t>(c * 3 + row)];
    const glm::dquat q = glm::quat_cast(g);
    const auto bytes = pattern(100, 100);
    Output_image by_euler(64, 64);
    Camera_chain(*fisheye_view(euler)).compose({bytes.data(), 100, 100}, by_euler, {});
    for (const m::Rotation& rotation : {m::Rotation{matrix}, m::Rotation{m::Quaternion{q.x, q.y, q.z, q.w}}})
    {
        Output_image other(64, 64);
        Camera_chain(*fisheye_view(rotation)).compose({bytes.data(), 100, 100}, other, {});
        int differing = 0;
        for (std::size_t i = 0; i < other.bytes.size(); ++i)
            differing += other.bytes[i] != by_euler.bytes[i];
        EXPECT_LT(differing, 40); // rounding at a few pixel boundaries
    }
}

} // namespace
