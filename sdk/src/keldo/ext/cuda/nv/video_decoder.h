// JPEG decoding into NV12 surfaces as the video decoder of the GPU offers it:
// a context lock over a CUDA context, a decoder made from a creation record,
// one picture decoded, mapped as a device frame and unmapped. Results are
// CUDA driver codes (0 success).
#pragma once

#include "keldo/ext/cuda/ent/context.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace keldo::ext::cuda::nv
{

using Video_result = int;

constexpr Video_result video_success = 0;
constexpr Video_result video_invalid_value = 1;
constexpr Video_result video_out_of_memory = 2;
constexpr Video_result video_invalid_context = 201;
constexpr Video_result video_not_supported = 801;

constexpr int codec_jpeg = 5;
constexpr int chroma_monochrome = 0;
constexpr int chroma_420 = 1;
constexpr int surface_nv12 = 0;
constexpr int create_prefer_cuvid = 4;
constexpr int deinterlace_adaptive = 2;

struct Context_lock
{
    std::shared_ptr<ent::Context> context;
};

Video_result create_context_lock(Context_lock** lock, const std::shared_ptr<ent::Context>& context);
Video_result destroy_context_lock(Context_lock* lock);

struct Display_area
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct Decoder_create_info
{
    unsigned coded_width = 0;
    unsigned coded_height = 0;
    unsigned decode_surfaces = 0;
    int codec = codec_jpeg;
    int chroma_format = chroma_420;
    unsigned creation_flags = 0;
    Display_area display_area;
    int output_format = surface_nv12;
    int deinterlace_mode = deinterlace_adaptive;
    unsigned target_width = 0;
    unsigned target_height = 0;
    unsigned output_surfaces = 0;
    Context_lock* lock = nullptr;
};

struct Picture_parameters
{
    int width_in_macroblocks = 0;
    int height_in_macroblocks = 0;
    int picture_index = 0;
    unsigned slice_count = 0;
    bool intra_picture = false;
    const std::uint8_t* bitstream = nullptr;
    unsigned bitstream_size = 0;
};

struct Processing_parameters
{
    int progressive_frame = 0;
    int second_field = 0;
    int top_field_first = 0;
};

struct Video_decoder;

Video_result create_decoder(Video_decoder** decoder, const Decoder_create_info& info);
Video_result destroy_decoder(Video_decoder* decoder);
Video_result decode_picture(Video_decoder* decoder, const Picture_parameters& picture);
// The decoded NV12 frame: target_height luma rows, then target_height / 2
// rows of interleaved Cb and Cr, each pitch bytes apart.
Video_result map_video_frame(Video_decoder* decoder, int picture_index, std::uint64_t* device_frame,
                             unsigned* pitch, const Processing_parameters& parameters);
Video_result unmap_video_frame(Video_decoder* decoder, std::uint64_t device_frame);

// Switches for tests beyond the common ones (device_memory.h).
struct Video_fault_switches
{
    bool context_lock_release = false; // destroy_context_lock fails
    bool mapping = false;              // map_video_frame fails
};
Video_fault_switches& video_fault_switches();

} // namespace keldo::ext::cuda::nv

#pragma GCC visibility pop
