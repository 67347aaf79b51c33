// The image primitives of the GPU components, run over device buffers (host
// addressable on both back ends). Statuses: 0 success, negative errors.
// Steps are row strides in bytes; every call works over the region from
// (0, 0) of the given size.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace keldo::ext::cuda::gpu
{

using Primitive_status = int;

constexpr Primitive_status primitive_success = 0;
constexpr Primitive_status primitive_null_pointer = -8;
constexpr Primitive_status primitive_size_error = -6;
constexpr Primitive_status primitive_step_error = -14;
constexpr Primitive_status primitive_bad_argument = -5;
// What a primitive answers when a test switched it off (see Fault_switches).
constexpr Primitive_status primitive_switched_off = -1000;

struct Image_size
{
    int width = 0;
    int height = 0;
};

// Three planes (Y, U, V) into packed RGB, video range (BT.601).
Primitive_status yuv420_to_rgb(const std::uint8_t* const planes[3], const int steps[3], std::uint8_t* target,
                               int target_step, Image_size size);
Primitive_status yuv422_to_rgb(const std::uint8_t* const planes[3], const int steps[3], std::uint8_t* target,
                               int target_step, Image_size size);
Primitive_status ycbcr411_to_rgb(const std::uint8_t* const planes[3], const int steps[3],
                                 std::uint8_t* target, int target_step, Image_size size);
// Packed 4:2:2: Y0 Cb Y1 Cr (ycbcr422) or Cb Y0 Cr Y1 (cbycr422), video range.
Primitive_status ycbcr422_packed_to_rgb(const std::uint8_t* source, int source_step, std::uint8_t* target,
                                        int target_step, Image_size size);
Primitive_status cbycr422_packed_to_rgb(const std::uint8_t* source, int source_step, std::uint8_t* target,
                                        int target_step, Image_size size);
// Luma plane and interleaved CbCr plane (each with its step), video range.
Primitive_status nv12_to_rgb(const std::uint8_t* const planes[2], const int steps[2], std::uint8_t* target,
                             int target_step, Image_size size);
// Three planes into packed BGR, full (JPEG) range.
Primitive_status ycbcr420_to_bgr_full(const std::uint8_t* const planes[3], const int steps[3],
                                      std::uint8_t* target, int target_step, Image_size size);
Primitive_status ycbcr422_to_bgr_full(const std::uint8_t* const planes[3], const int steps[3],
                                      std::uint8_t* target, int target_step, Image_size size);
Primitive_status ycbcr411_to_bgr_full(const std::uint8_t* const planes[3], const int steps[3],
                                      std::uint8_t* target, int target_step, Image_size size);

// Bayer grid of the top left 2 x 2 cell.
enum class Bayer_grid
{
    bggr = 0,
    rggb = 1,
    gbrg = 2,
    grbg = 3
};
// Bilinear demosaicing of an 8-bit mosaic into packed RGB; edges replicated.
Primitive_status cfa_to_rgb(const std::uint8_t* source, int source_step, Image_size size,
                            std::uint8_t* target, int target_step, int grid);

// Channel swaps: target channel i takes source channel order[i].
Primitive_status swap_channels_c3_in_place(std::uint8_t* image, int step, Image_size size,
                                           const int order[3]);
Primitive_status swap_channels_c4_in_place(std::uint8_t* image, int step, Image_size size,
                                           const int order[4]);
Primitive_status swap_channels_c4_to_c3(const std::uint8_t* source, int source_step, std::uint8_t* target,
                                        int target_step, Image_size size, const int order[3]);

// Nearest-neighbour resize (interpolation 1 only) of packed RGB.
Primitive_status resize_c3(const std::uint8_t* source, int source_step, Image_size source_size,
                           std::uint8_t* target, int target_step, Image_size target_size, int interpolation);
// Rotation of packed RGB by a multiple of 90 degrees counter-clockwise, then a
// shift: target (x cos a + y sin a + shift x, -x sin a + y cos a + shift y)
// takes source (x, y), pixel centres at half pixels; targets outside
// target_size are not written.
Primitive_status rotate_c3(const std::uint8_t* source, Image_size source_size, int source_step,
                           std::uint8_t* target, Image_size target_size, int target_step, double angle,
                           double shift_x, double shift_y, int interpolation);

// Packed three channels into three planes.
Primitive_status copy_c3_to_planes(const std::uint8_t* source, int source_step, std::uint8_t* const planes[3],
                                   int plane_step, Image_size size);
Primitive_status convert_8u_to_32f_c3(const std::uint8_t* source, int source_step, float* target,
                                      int target_step, Image_size size);
Primitive_status divide_by_constant_32f_c3(const float* source, int source_step, const float constants[3],
                                           float* target, int target_step, Image_size size);

} // namespace keldo::ext::cuda::gpu

#pragma GCC visibility pop
