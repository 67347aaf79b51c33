/*
 * Converts, reorders, resizes and rotates images in plain loops on the CPU, finding rows by a step
 * given in bytes. A call tests its arguments before it writes a pixel, so a status other than
 * primitive_success means the target is untouched. The shared check runs first or right after the
 * null test of a plane array, and the tests that belong to one call follow it. Buffer heights
 * can't be checked here: the caller must provide the rows that the size implies. The fault
 * switches are the only shared state that is read.
 */
#include "keldo/ext/cuda/gpu/image_primitives.h"

#include "keldo/ext/cuda/gpu/device_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace keldo::ext::cuda::gpu
{
namespace
{

std::uint8_t clamp_byte(double value)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

bool switched_off(const char* name)
{
    return fault_switches().failing_primitive == name;
}

// The common checks of a call: its name switched off, null pointers, an
// empty region, a step shorter than a row.
Primitive_status check(const char* name, std::initializer_list<const void*> pointers, Image_size size,
                       std::initializer_list<std::pair<int, int>> steps_and_rows)
{
    // Comes first so that a switched-off primitive reports that status whatever its other
    // arguments are.
    if (switched_off(name))
        return primitive_switched_off;
    for (const void* p : pointers)
        if (!p)
            return primitive_null_pointer;
    // Must precede the step test: with positive sizes the row lengths are positive, so a zero or
    // negative step is refused as well.
    if (size.width <= 0 || size.height <= 0)
        return primitive_size_error;
    for (const auto& [step, row] : steps_and_rows)
        if (step < row)
            return primitive_step_error;
    return primitive_success;
}

struct Rgb
{
    std::uint8_t r, g, b;
};

// Scales luma from 16..235 to 0..255, with chroma centred on 128. Luma 16 with neutral chroma
// gives black; 235 gives 1.164383 * 219, about 254.9999, which rounds to 255.
Rgb video_range(int y, int u, int v)
{
    const double c = 1.164383 * (y - 16), d = u - 128, e = v - 128;
    return {clamp_byte(c + 1.596027 * e), clamp_byte(c - 0.391762 * d - 0.812968 * e),
            clamp_byte(c + 2.017232 * d)};
}

// Luma is used unscaled, so 0..255 maps onto itself when both chroma values are 128. For y 0, u
// 128, v 255 red is 1.402 * 127, about 178, while green falls below zero and is clamped to 0.
Rgb full_range(int y, int u, int v)
{
    const double d = u - 128, e = v - 128;
    return {clamp_byte(y + 1.402 * e), clamp_byte(y - 0.344136 * d - 0.714136 * e),
            clamp_byte(y + 1.772 * d)};
}

// Three planes with chroma subsampled by 2^h_shift across and 2^v_shift down.
template <bool Full, bool Bgr>
Primitive_status planar(const char* name, const std::uint8_t* const planes[3], const int steps[3],
                        std::uint8_t* target, int target_step, Image_size size, int h_shift, int v_shift)
{
    // The arrays themselves are tested here because the call of check below already reads their
    // elements.
    if (!planes || !steps)
        return primitive_null_pointer;
    // Rounded up so that a partial group at the right edge still has its chroma sample: width 5
    // needs 3 samples with h_shift 1 and 2 samples with h_shift 2.
    const int chroma_width = (size.width + (1 << h_shift) - 1) >> h_shift;
    if (auto s = check(name, {planes[0], planes[1], planes[2], target}, size,
                       {{steps[0], size.width},
                        {steps[1], chroma_width},
                        {steps[2], chroma_width},
                        {target_step, 3 * size.width}}))
        return s;
    for (int y = 0; y < size.height; ++y)
    {
        // The row number is widened before the multiplication, so the offset of a large image
        // doesn't overflow an int. With v_shift 1, rows 0 and 1 share chroma row 0; with v_shift 0
        // each row has its own.
        const std::uint8_t* luma = planes[0] + std::size_t(y) * steps[0];
        const std::uint8_t* u = planes[1] + std::size_t(y >> v_shift) * steps[1];
        const std::uint8_t* v = planes[2] + std::size_t(y >> v_shift) * steps[2];
        std::uint8_t* out = target + std::size_t(y) * target_step;
        for (int x = 0; x < size.width; ++x, out += 3)
        {
            // Chroma is repeated, not interpolated: with h_shift 1, pixels 4 and 5 both take
            // sample 2. Full and Bgr are template arguments, so their choice is fixed at compile
            // time.
            const Rgb p = Full ? full_range(luma[x], u[x >> h_shift], v[x >> h_shift])
                               : video_range(luma[x], u[x >> h_shift], v[x >> h_shift]);
            out[0] = Bgr ? p.b : p.r;
            out[1] = p.g;
            out[2] = Bgr ? p.r : p.b;
        }
    }
    return primitive_success;
}

// Packed 4:2:2 with the byte offsets of Y0, U, Y1 and V in each 4-byte pair.
Primitive_status packed(const char* name, const std::uint8_t* source, int source_step, std::uint8_t* target,
                        int target_step, Image_size size, int y0, int u, int y1, int v)
{
    if (auto s = check(name, {source, target}, size,
                       {{source_step, 2 * size.width}, {target_step, 3 * size.width}}))
        return s;
    for (int y = 0; y < size.height; ++y)
    {
        const std::uint8_t* in = source + std::size_t(y) * source_step;
        std::uint8_t* out = target + std::size_t(y) * target_step;
        for (int x = 0; x < size.width; ++x, out += 3)
        {
            // Two neighbouring pixels share one 4-byte group: x 4 and x 5 both use the group at
            // byte 8 with the same U and V, and differ only in taking y0 or y1.
            const std::uint8_t* pair = in + 4 * (x / 2);
            const Rgb p = video_range(pair[x % 2 ? y1 : y0], pair[u], pair[v]);
            out[0] = p.r;
            out[1] = p.g;
            out[2] = p.b;
        }
    }
    return primitive_success;
}

template <int Channels>
Primitive_status swap_in_place(const char* name, std::uint8_t* image, int step, Image_size size,
                               const int* order)
{
    // order goes into the pointer list too, so a null one is caught before the loop below reads
    // it.
    if (auto s = check(name, {image, order}, size, {{step, Channels * size.width}}))
        return s;
    // An index outside the pixel would read past the saved copy below. Repeated indices are
    // allowed: {0, 0, 0} spreads the first channel over three.
    for (int i = 0; i < Channels; ++i)
        if (order[i] < 0 || order[i] >= Channels)
            return primitive_bad_argument;
    for (int y = 0; y < size.height; ++y)
    {
        std::uint8_t* p = image + std::size_t(y) * step;
        for (int x = 0; x < size.width; ++x, p += Channels)
        {
            // The pixel is saved first because source and target are the same bytes. With order
            // {2, 1, 0} the pixel 10, 20, 30 becomes 30, 20, 10; without the copy the last channel
            // would read the already overwritten first.
            std::uint8_t old[Channels];
            std::memcpy(old, p, Channels);
            for (int i = 0; i < Channels; ++i)
                p[i] = old[order[i]];
        }
    }
    return primitive_success;
}

} // namespace

Primitive_status yuv420_to_rgb(const std::uint8_t* const planes[3], const int steps[3], std::uint8_t* target,
                               int target_step, Image_size size)
{
    return planar<false, false>("yuv420_to_rgb", planes, steps, target, target_step, size, 1, 1);
}

Primitive_status yuv422_to_rgb(const std::uint8_t* const planes[3], const int steps[3], std::uint8_t* target,
                               int target_step, Image_size size)
{
    // Chroma is halved across but not down, so the chroma planes need as many rows as the luma
    // plane.
    return planar<false, false>("yuv422_to_rgb", planes, steps, target, target_step, size, 1, 0);
}

Primitive_status ycbcr411_to_rgb(const std::uint8_t* const planes[3], const int steps[3],
                                 std::uint8_t* target, int target_step, Image_size size)
{
    // Shift 2 lets four pixels in a row share a sample: x 0 to 3 take sample 0 and x 4 takes
    // sample 1.
    return planar<false, false>("ycbcr411_to_rgb", planes, steps, target, target_step, size, 2, 0);
}

Primitive_status ycbcr422_packed_to_rgb(const std::uint8_t* source, int source_step, std::uint8_t* target,
                                        int target_step, Image_size size)
{
    // The offsets describe the byte order Y0, U, Y1, V.
    return packed("ycbcr422_packed_to_rgb", source, source_step, target, target_step, size, 0, 1, 2, 3);
}

Primitive_status cbycr422_packed_to_rgb(const std::uint8_t* source, int source_step, std::uint8_t* target,
                                        int target_step, Image_size size)
{
    // Here chroma leads, in the byte order U, Y0, V, Y1.
    return packed("cbycr422_packed_to_rgb", source, source_step, target, target_step, size, 1, 0, 3, 2);
}

Primitive_status nv12_to_rgb(const std::uint8_t* const planes[2], const int steps[2], std::uint8_t* target,
                             int target_step, Image_size size)
{
    if (!planes || !steps)
        return primitive_null_pointer;
    // U and V alternate in one plane, so a row holds two bytes per pair of pixels, rounded up:
    // width 5 needs 6 bytes.
    const int chroma_row = 2 * ((size.width + 1) / 2);
    if (auto s = check("nv12_to_rgb", {planes[0], planes[1], target}, size,
                       {{steps[0], size.width}, {steps[1], chroma_row}, {target_step, 3 * size.width}}))
        return s;
    for (int y = 0; y < size.height; ++y)
    {
        const std::uint8_t* luma = planes[0] + std::size_t(y) * steps[0];
        const std::uint8_t* chroma = planes[1] + std::size_t(y / 2) * steps[1];
        std::uint8_t* out = target + std::size_t(y) * target_step;
        for (int x = 0; x < size.width; ++x, out += 3)
        {
            // The integer division finds the U byte of the pair and V follows it: x 3 reads U at
            // byte 2 and V at byte 3.
            const Rgb p = video_range(luma[x], chroma[2 * (x / 2)], chroma[2 * (x / 2) + 1]);
            out[0] = p.r;
            out[1] = p.g;
            out[2] = p.b;
        }
    }
    return primitive_success;
}

Primitive_status ycbcr420_to_bgr_full(const std::uint8_t* const planes[3], const int steps[3],
                                      std::uint8_t* target, int target_step, Image_size size)
{
    // The full-range formula is used and blue is written first, unlike in the yuv conversions
    // above.
    return planar<true, true>("ycbcr420_to_bgr_full", planes, steps, target, target_step, size, 1, 1);
}

Primitive_status ycbcr422_to_bgr_full(const std::uint8_t* const planes[3], const int steps[3],
                                      std::uint8_t* target, int target_step, Image_size size)
{
    return planar<true, true>("ycbcr422_to_bgr_full", planes, steps, target, target_step, size, 1, 0);
}

Primitive_status ycbcr411_to_bgr_full(const std::uint8_t* const planes[3], const int steps[3],
                                      std::uint8_t* target, int target_step, Image_size size)
{
    return planar<true, true>("ycbcr411_to_bgr_full", planes, steps, target, target_step, size, 2, 0);
}

// Rebuilds three colours per pixel from a mosaic that holds one. The pixel's own colour is copied
// unchanged, and the other two are averages over the surrounding 3 x 3 block.
Primitive_status cfa_to_rgb(const std::uint8_t* source, int source_step, Image_size size,
                            std::uint8_t* target, int target_step, int grid)
{
    if (auto s = check("cfa_to_rgb", {source, target}, size,
                       {{source_step, size.width}, {target_step, 3 * size.width}}))
        return s;
    // grid selects a row of the table below, so it has to be checked before it is used as an
    // index.
    if (grid < 0 || grid > 3)
        return primitive_bad_argument;
    // The colour (0 red, 1 green, 2 blue) of each position of the 2 x 2 cell.
    static const int cells[4][4] = {{2, 1, 1, 0}, {0, 1, 1, 2}, {1, 2, 0, 1}, {1, 0, 2, 1}};
    const int* cell = cells[grid];
    // The low bits of x and y pick the place in the cell, row by row. For grid 0, (0, 0) is blue,
    // (1, 0) and (0, 1) are green and (1, 1) is red.
    const auto colour = [cell](int x, int y) { return cell[(y & 1) * 2 + (x & 1)]; };
    for (int y = 0; y < size.height; ++y)
    {
        std::uint8_t* out = target + std::size_t(y) * target_step;
        for (int x = 0; x < size.width; ++x, out += 3)
        {
            int sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
            const int own = colour(x, y);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    // Mirrored at the edges, so that each colour keeps its neighbours.
                    int sx = x + dx, sy = y + dy;
                    // Reflecting keeps the parity of the coordinate, and so the colour: at x 0,
                    // column -1 is replaced by column 1, which then counts twice.
                    if (sx < 0 || sx >= size.width)
                        sx = x - dx;
                    if (sy < 0 || sy >= size.height)
                        sy = y - dy;
                    // Needed for an image one pixel wide or high, where the reflected position is
                    // outside as well.
                    sx = std::clamp(sx, 0, size.width - 1);
                    sy = std::clamp(sy, 0, size.height - 1);
                    // The colour is taken at the final position, after reflection and clamping.
                    // Diagonals of a red or blue pixel are green only when clamping has moved
                    // them, so the test below matters for images one pixel wide or high.
                    const int c = colour(sx, sy);
                    // Green takes its four direct neighbours only.
                    if (c == 1 && own != 1 && dx != 0 && dy != 0)
                        continue;
                    sum[c] += source[std::size_t(sy) * source_step + sx];
                    ++count[c];
                }
            // Adding half the count rounds to nearest: a sum of 10 over 4 samples gives 12 / 4 =
            // 3. A colour with no sample, as in a 1 x 1 image, becomes 0, which also avoids a
            // division by zero.
            for (int c = 0; c < 3; ++c)
                out[c] = c == own
                             ? source[std::size_t(y) * source_step + x]
                             : static_cast<std::uint8_t>(count[c] ? (sum[c] + count[c] / 2) / count[c] : 0);
        }
    }
    return primitive_success;
}

Primitive_status swap_channels_c3_in_place(std::uint8_t* image, int step, Image_size size, const int order[3])
{
    return swap_in_place<3>("swap_channels_c3_in_place", image, step, size, order);
}

Primitive_status swap_channels_c4_in_place(std::uint8_t* image, int step, Image_size size, const int order[4])
{
    return swap_in_place<4>("swap_channels_c4_in_place", image, step, size, order);
}

Primitive_status swap_channels_c4_to_c3(const std::uint8_t* source, int source_step, std::uint8_t* target,
                                        int target_step, Image_size size, const int order[3])
{
    if (auto s = check("swap_channels_c4_to_c3", {source, target, order}, size,
                       {{source_step, 4 * size.width}, {target_step, 3 * size.width}}))
        return s;
    // Index 3 is valid here although three channels are written, since the source pixel has four.
    for (int i = 0; i < 3; ++i)
        if (order[i] < 0 || order[i] > 3)
            return primitive_bad_argument;
    for (int y = 0; y < size.height; ++y)
    {
        const std::uint8_t* in = source + std::size_t(y) * source_step;
        std::uint8_t* out = target + std::size_t(y) * target_step;
        for (int x = 0; x < size.width; ++x, in += 4, out += 3)
            for (int i = 0; i < 3; ++i)
                out[i] = in[order[i]];
    }
    return primitive_success;
}

Primitive_status resize_c3(const std::uint8_t* source, int source_step, Image_size source_size,
                           std::uint8_t* target, int target_step, Image_size target_size, int interpolation)
{
    // Covers the source only; the target has its own size, which is tested below in the same
    // order.
    if (auto s = check("resize_c3", {source, target}, source_size, {{source_step, 3 * source_size.width}}))
        return s;
    if (target_size.width <= 0 || target_size.height <= 0)
        return primitive_size_error;
    if (target_step < 3 * target_size.width)
        return primitive_step_error;
    if (interpolation != 1)
        return primitive_bad_argument;
    for (int y = 0; y < target_size.height; ++y)
    {
        // Picks the source row by rounding down, without blending. From 100 rows to 40, target row
        // 39 takes 3900 / 40 = 97; as y stays below the target height, the result stays inside the
        // source. The 64-bit product keeps large sizes from overflowing.
        const int sy = int(std::int64_t(y) * source_size.height / target_size.height);
        std::uint8_t* out = target + std::size_t(y) * target_step;
        for (int x = 0; x < target_size.width; ++x, out += 3)
        {
            const int sx = int(std::int64_t(x) * source_size.width / target_size.width);
            std::memcpy(out, source + std::size_t(sy) * source_step + 3 * sx, 3);
        }
    }
    return primitive_success;
}

Primitive_status rotate_c3(const std::uint8_t* source, Image_size source_size, int source_step,
                           std::uint8_t* target, Image_size target_size, int target_step, double angle,
                           double shift_x, double shift_y, int interpolation)
{
    if (auto s = check("rotate_c3", {source, target}, source_size, {{source_step, 3 * source_size.width}}))
        return s;
    if (target_size.width <= 0 || target_size.height <= 0)
        return primitive_size_error;
    if (target_step < 3 * target_size.width)
        return primitive_step_error;
    const double turns = angle / 90.0;
    // Only whole quarter turns are accepted, negative ones included: 45 degrees gives 0.5 turns
    // and is refused.
    if (interpolation != 1 || turns != std::floor(turns))
        return primitive_bad_argument;
    // Brings the turn count into 0..3, as % keeps the sign: -90 degrees gives -1, then 3, and 450
    // degrees gives 5, then 1.
    const int quarter = ((static_cast<int>(turns) % 4) + 4) % 4;
    // Integer tables keep the quarter turns exact, where computed sines and cosines would leave
    // small remainders that could shift a pixel across a boundary.
    static const int cosines[4] = {1, 0, -1, 0}, sines[4] = {0, 1, 0, -1};
    const int c = cosines[quarter], s = sines[quarter];
    for (int y = 0; y < source_size.height; ++y)
        for (int x = 0; x < source_size.width; ++x)
        {
            // Pixel centres: the rotated centre falls inside one target pixel.
            const double cx = x + 0.5, cy = y + 0.5;
            // The rotation is about the origin, so the shift has to bring the image back into the
            // target. For 90 degrees with shift_y 4, source pixel (0, 0) has centre (0.5, 0.5) and
            // lands at (0.5, 3.5), which is target pixel (0, 3).
            const double tx = cx * c + cy * s + shift_x, ty = -cx * s + cy * c + shift_y;
            const int ix = static_cast<int>(std::floor(tx)), iy = static_cast<int>(std::floor(ty));
            // Pixels that land outside are dropped. The loop runs over the source, so target
            // pixels that nothing lands on keep their former contents.
            if (ix < 0 || iy < 0 || ix >= target_size.width || iy >= target_size.height)
                continue;
            std::memcpy(target + std::size_t(iy) * target_step + 3 * ix,
                        source + std::size_t(y) * source_step + 3 * x, 3);
        }
    return primitive_success;
}

Primitive_status copy_c3_to_planes(const std::uint8_t* source, int source_step, std::uint8_t* const planes[3],
                                   int plane_step, Image_size size)
{
    if (!planes)
        return primitive_null_pointer;
    // One plane_step serves the three planes, so they must share the same row layout.
    if (auto s = check("copy_c3_to_planes", {source, planes[0], planes[1], planes[2]}, size,
                       {{source_step, 3 * size.width}, {plane_step, size.width}}))
        return s;
    for (int y = 0; y < size.height; ++y)
    {
        const std::uint8_t* in = source + std::size_t(y) * source_step;
        for (int x = 0; x < size.width; ++x, in += 3)
            for (int c = 0; c < 3; ++c)
                planes[c][std::size_t(y) * plane_step + x] = in[c];
    }
    return primitive_success;
}

Primitive_status convert_8u_to_32f_c3(const std::uint8_t* source, int source_step, float* target,
                                      int target_step, Image_size size)
{
    // Steps are in bytes for float images too: with 4-byte floats, a row of 10 pixels needs a
    // target step of at least 120.
    if (auto s = check("convert_8u_to_32f_c3", {source, target}, size,
                       {{source_step, 3 * size.width}, {target_step, int(3 * sizeof(float)) * size.width}}))
        return s;
    for (int y = 0; y < size.height; ++y)
    {
        const std::uint8_t* in = source + std::size_t(y) * source_step;
        // The row offset is added on a byte pointer, since adding it to a float pointer would move
        // sizeof(float) times too far.
        auto* out =
            reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(target) + std::size_t(y) * target_step);
        // Values are converted without scaling, so 255 becomes 255.0.
        for (int i = 0; i < 3 * size.width; ++i)
            out[i] = in[i];
    }
    return primitive_success;
}

Primitive_status divide_by_constant_32f_c3(const float* source, int source_step, const float constants[3],
                                           float* target, int target_step, Image_size size)
{
    if (auto s = check("divide_by_constant_32f_c3", {source, target, constants}, size,
                       {{source_step, int(3 * sizeof(float)) * size.width},
                        {target_step, int(3 * sizeof(float)) * size.width}}))
        return s;
    // A zero divisor in one channel refuses the whole call before anything is written.
    for (int i = 0; i < 3; ++i)
        if (constants[i] == 0.0f)
            return primitive_bad_argument;
    for (int y = 0; y < size.height; ++y)
    {
        const auto* in = reinterpret_cast<const float*>(reinterpret_cast<const std::uint8_t*>(source) +
                                                        std::size_t(y) * source_step);
        auto* out =
            reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(target) + std::size_t(y) * target_step);
        // An output value depends only on the input value at the same place, so source and target
        // may be the same image with the same step.
        for (int x = 0; x < size.width; ++x)
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = in[3 * x + c] / constants[c];
    }
    return primitive_success;
}

} // namespace keldo::ext::cuda::gpu
