// One video frame of a container Data item into interleaved 8-bit RGB in
// device memory: a plan made once from the frame's metadata (kind, plane
// layout, the primitives of each step, the decoder of a compressed codec),
// then a conversion of each uploaded frame.
#pragma once

#include "keldo/ext/cuda/gpu/image_primitives.h"
#include "keldo/ext/gpujpeg/gpujpeg.h"
#include "keldo/ext/nvpipe/nvpipe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#pragma GCC visibility push(default)

namespace keldo::pb::container::v1::data
{
class Data;
}

namespace keldo::cmp::cuda
{

namespace gpu = keldo::ext::cuda::gpu;

enum class Image_conversion_kind : std::int32_t
{
    unsupported = 0,
    rgb = 1,
    bgr = 2,
    yuv = 3,
    yuv_full_range = 4,
    bayer = 5,
    jpeg = 6,
    h264 = 7,
    h265 = 8
};

using Bayer_function = gpu::Primitive_status (*)(const std::uint8_t*, int, gpu::Image_size, std::uint8_t*,
                                                 int, int);
using Planar_function = gpu::Primitive_status (*)(const std::uint8_t* const[3], const int[3], std::uint8_t*,
                                                  int, gpu::Image_size);
using Semi_planar_function = gpu::Primitive_status (*)(const std::uint8_t* const[2], const int[2],
                                                       std::uint8_t*, int, gpu::Image_size);
using Packed_function = gpu::Primitive_status (*)(const std::uint8_t*, int, std::uint8_t*, int,
                                                  gpu::Image_size);
using Swap_in_place_function = gpu::Primitive_status (*)(std::uint8_t*, int, gpu::Image_size, const int*);
using Swap_4_to_3_function = gpu::Primitive_status (*)(const std::uint8_t*, int, std::uint8_t*, int,
                                                       gpu::Image_size, const int*);

struct Conversion_plan
{
    Image_conversion_kind kind = Image_conversion_kind::unsupported;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t network_width = 0;
    std::int32_t network_height = 0;
    std::int32_t channels = 3;
    std::int32_t planes = 1;
    std::array<std::int64_t, 3> plane_sizes{};
    std::array<std::int32_t, 3> channel_order{2, 1, 0};
    std::array<std::int32_t, 3> plane_pitches{};
    bool alpha_first = false;
    gpu::Image_size region;
    const std::uint8_t* input = nullptr;
    std::int64_t input_size = 0;
    std::uint8_t* destination = nullptr;
    std::uint8_t* source = nullptr;
    // The byte capacities of the two device buffers, set by their owner.
    std::size_t destination_capacity = 0;
    std::size_t source_capacity = 0;
    std::int32_t bayer_grid = 0;
    Bayer_function bayer_function = gpu::cfa_to_rgb;
    Planar_function planar_function = nullptr;
    Semi_planar_function semi_planar_function = nullptr;
    Packed_function packed_function = nullptr;
    Swap_in_place_function swap_in_place_function = nullptr;
    Swap_4_to_3_function swap_4_to_3_function = gpu::swap_channels_c4_to_c3;
};

constexpr std::int32_t decoder_failure = -2;

bool is_compressed(const Conversion_plan& plan);
bool needs_source_buffer(const Conversion_plan& plan);
// The bytes a raw frame of the plan's layout holds (chroma rounded up for
// odd sizes); 0 for compressed frames and unsupported plans.
std::size_t raw_frame_size(const Conversion_plan& plan);
// The bytes each device buffer must hold for the plan: the uploaded frame
// (at most 4 bytes per pixel) and the RGB result.
std::size_t device_buffer_size(const Conversion_plan& plan);

class Gpu_image_converter
{
  public:
    Gpu_image_converter();
    ~Gpu_image_converter();
    Gpu_image_converter(const Gpu_image_converter&) = delete;
    Gpu_image_converter& operator=(const Gpu_image_converter&) = delete;

    // The layout table for the item's metadata, then open_decoders; kind 0
    // when no conversion is known (or the size is empty) or a decoder cannot
    // be opened.
    Conversion_plan make_plan(const keldo::pb::container::v1::data::Data& item);
    bool open_decoders(const Conversion_plan& plan);
    // 0 on success, -2 when a decoder fails, else the failing primitive's
    // status; a raw input shorter than its layout or larger than the buffer
    // that received it fails with a size error before any pixel is touched,
    // and a JPEG frame whose header declares another size than the plan's (or
    // a picture beyond the JPEG layer's limit) fails before it is decoded.
    std::int32_t convert(const Conversion_plan& plan);
    // Why the last convert failed, for its owner's log line.
    const std::string& failure() const { return failure_; }

  private:
    std::int32_t convert_steps(const Conversion_plan& plan);
    // The reason for not decoding the plan's JPEG frame, or none.
    std::optional<std::string> refuse_jpeg_frame(const Conversion_plan& plan);

    std::unique_ptr<ext::gpujpeg::Decoder> jpeg_decoder_;
    std::unique_ptr<ext::nvpipe::Decoder> video_decoder_;
    // A further GPU handle with its own release, for owners that need one.
    std::unique_ptr<void, void (*)(void*)> extra_handle_;
    ext::jpeg::Memory_decoder header_reader_;
    std::string failure_;
};

} // namespace keldo::cmp::cuda

#pragma GCC visibility pop
