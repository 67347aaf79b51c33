/*
 * Offers the interface of a GPU video decoder but decodes the JPEG with the library's own
 * Memory_decoder and lays the samples out as NV12 in a device buffer. A decoder owns one surface,
 * so picture index 0 is the sole index accepted. The calls go in the order create, decode, map,
 * unmap, and two flags in the decoder enforce it. Failures come back as result codes, and fault
 * switches let tests force some of them.
 */
#include "keldo/ext/cuda/nv/video_decoder.h"

#include "keldo/ext/cuda/gpu/device_memory.h"
#include "keldo/ext/jpeg/jpeg_decoder.h"

#include <algorithm>
#include <exception>
#include <string_view>

namespace keldo::ext::cuda::nv
{

namespace gpu = keldo::ext::cuda::gpu;

// The surface is allocated once for the target size, and samples is kept between pictures as the
// decoder's output string. The flag decoded means the surface holds a complete picture, mapped
// that a caller currently has its address.
struct Video_decoder
{
    Decoder_create_info info;
    jpeg::Memory_decoder jpeg;
    std::string samples;
    gpu::Device_buffer surface;
    bool decoded = false;
    bool mapped = false;
};

Video_fault_switches& video_fault_switches()
{
    static Video_fault_switches switches;
    return switches;
}

// The output pointer is cleared before the context is checked, so a caller sees null after a
// refusal. The lock shares ownership of the context and keeps it alive until destroy_context_lock.
Video_result create_context_lock(Context_lock** lock, const std::shared_ptr<ent::Context>& context)
{
    if (!lock)
        return video_invalid_value;
    *lock = nullptr;
    if (!context || !context->is_valid())
        return video_invalid_context;
    *lock = new Context_lock{context};
    return video_success;
}

Video_result destroy_context_lock(Context_lock* lock)
{
    // Deleted before the switch is consulted: even when failure is reported the lock is gone and
    // must not be destroyed again.
    delete lock;
    return video_fault_switches().context_lock_release ? video_invalid_context : video_success;
}

Video_result create_decoder(Video_decoder** decoder, const Decoder_create_info& info)
{
    if (!decoder)
        return video_invalid_value;
    *decoder = nullptr;
    if (gpu::fault_switches().decoder_creation)
        return video_out_of_memory;
    // Both sides must be even because NV12 holds one chroma pair for each 2 x 2 block, and zero
    // sides would leave no surface.
    if (!info.lock || info.codec != codec_jpeg || info.output_format != surface_nv12 ||
        (info.chroma_format != chroma_monochrome && info.chroma_format != chroma_420) ||
        info.target_width == 0 || info.target_height == 0 || info.target_width % 2 || info.target_height % 2)
        return video_not_supported;
    // Held by a unique_ptr until the surface exists, so a failed allocation frees the decoder. A
    // 16 x 8 target needs 128 luma and 64 chroma bytes, 192 in all.
    auto made = std::make_unique<Video_decoder>();
    made->info = info;
    if (made->surface.allocate(std::size_t(info.target_width) * info.target_height * 3 / 2) !=
        gpu::gpu_success)
        return video_out_of_memory;
    *decoder = made.release();
    return video_success;
}

Video_result destroy_decoder(Video_decoder* decoder)
{
    delete decoder;
    return video_success;
}

namespace
{

// The NV12 surface of interleaved samples (1 or 3 per pixel) of a picture of
// width x height: edges replicated into the padding, chroma averaged 2 x 2.
void fill_surface(const std::uint8_t* samples, unsigned components, unsigned width, unsigned height,
                  std::uint8_t* surface, unsigned surface_width, unsigned surface_height)
{
    // Clamps coordinates to the last column and row: with a picture 5 wide on a surface 8 wide,
    // columns 5 to 7 repeat column 4. Width and height must not be 0, as the unsigned subtraction
    // would wrap; decode_picture refuses such pictures first.
    const auto sample = [&](unsigned x, unsigned y, unsigned c)
    {
        x = std::min(x, width - 1);
        y = std::min(y, height - 1);
        return samples[(std::size_t(y) * width + x) * components + c];
    };
    for (unsigned y = 0; y < surface_height; ++y)
        for (unsigned x = 0; x < surface_width; ++x)
            surface[std::size_t(y) * surface_width + x] = sample(x, y, 0);
    std::uint8_t* chroma = surface + std::size_t(surface_width) * surface_height;
    for (unsigned y = 0; y < surface_height / 2; ++y)
        for (unsigned x = 0; x < surface_width / 2; ++x)
            for (unsigned c = 1; c < 3; ++c)
            {
                // 128 is neutral chroma, which a grey picture keeps throughout.
                unsigned value = 128;
                // Adding 2 before dividing by 4 rounds to nearest: 10, 10, 11 and 11 sum to 42 and
                // give 11 instead of 10.
                if (components == 3)
                    value = (sample(2 * x, 2 * y, c) + sample(2 * x + 1, 2 * y, c) +
                             sample(2 * x, 2 * y + 1, c) + sample(2 * x + 1, 2 * y + 1, c) + 2) /
                            4;
                // Cb (c is 1) lands on the even byte and Cr on the odd one. A chroma row is as
                // many bytes long as a luma row.
                chroma[std::size_t(y) * surface_width + 2 * x + (c - 1)] = static_cast<std::uint8_t>(value);
            }
}

} // namespace

Video_result decode_picture(Video_decoder* decoder, const Picture_parameters& picture)
{
    if (!decoder || !picture.bitstream || picture.picture_index != 0)
        return video_invalid_value;
    // Cleared before anything can fail, so after a failed decode map_video_frame refuses instead
    // of handing out the previous picture.
    decoder->decoded = false;
    if (gpu::fault_switches().decoding)
        return video_not_supported;
    try
    {
        jpeg::Decode_options options;
        // The chroma format chosen at creation, not the JPEG, decides how many samples per pixel
        // are asked for, and fill_surface is told the same number.
        const bool monochrome = decoder->info.chroma_format == chroma_monochrome;
        options.color_space = monochrome ? jpeg::Color_space::Grayscale : jpeg::Color_space::Ycbcr;
        // As a device decoder, nothing larger than the surface is decoded.
        options.picture_limit =
            std::uint64_t(decoder->info.target_width) * decoder->info.target_height * (monochrome ? 1 : 3);
        // The limit bounds a product, so the sides are checked as well: a picture of 8 x 32 has
        // the area of a 16 x 16 surface but does not fit it.
        const auto format = decoder->jpeg.decode(
            std::string_view(reinterpret_cast<const char*>(picture.bitstream), picture.bitstream_size),
            decoder->samples, options);
        // A picture larger than the surface is not decoded.
        if (format.width == 0 || format.height == 0 || format.width > decoder->info.target_width ||
            format.height > decoder->info.target_height)
            return video_not_supported;
        fill_surface(reinterpret_cast<const std::uint8_t*>(decoder->samples.data()), monochrome ? 1 : 3,
                     format.width, format.height, decoder->surface.get(), decoder->info.target_width,
                     decoder->info.target_height);
    }
    catch (const std::exception&)
    {
        // Callers expect a result code, so exceptions from the decoding end here, with decoded
        // still false.
        return video_not_supported;
    }
    decoder->decoded = true;
    return video_success;
}

// Hands out the address of the decoder's own surface without a copy. It stays the decoder's
// property, and a second mapping is refused until the first is undone. The pitch equals the target
// width, as the rows have no padding.
Video_result map_video_frame(Video_decoder* decoder, int picture_index, std::uint64_t* device_frame,
                             unsigned* pitch, const Processing_parameters&)
{
    if (!decoder || !device_frame || !pitch || picture_index != 0)
        return video_invalid_value;
    if (video_fault_switches().mapping || !decoder->decoded || decoder->mapped)
        return video_invalid_value;
    decoder->mapped = true;
    *device_frame = reinterpret_cast<std::uint64_t>(decoder->surface.get());
    *pitch = decoder->info.target_width;
    return video_success;
}

// Accepts just the address that map_video_frame gave. The picture stays decoded, so it can be
// mapped again.
Video_result unmap_video_frame(Video_decoder* decoder, std::uint64_t device_frame)
{
    if (!decoder || !decoder->mapped ||
        device_frame != reinterpret_cast<std::uint64_t>(decoder->surface.get()))
        return video_invalid_value;
    decoder->mapped = false;
    return video_success;
}

} // namespace keldo::ext::cuda::nv
