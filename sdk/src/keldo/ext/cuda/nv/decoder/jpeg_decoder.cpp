/*
 * Turns a JPEG into host memory as packed NV12 or BGRA through a video decoder made once for a
 * fixed size. The constructor takes a CUDA context, a lock over it and then the decoder, and
 * release gives them back in reverse order. Each decode submits one picture, maps the resulting
 * surface, copies or converts it and unmaps it again. The sizes reported are those of the surface,
 * rounded up to 8, not those of the picture.
 */
#include "keldo/ext/cuda/nv/decoder/jpeg_decoder.h"

#include "keldo/ext/cuda/ent/context_provider.h"
#include "keldo/ext/cuda/gpu/device_memory.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace keldo::ext::cuda::nv::decoder
{

namespace gpu = keldo::ext::cuda::gpu;

// Computes in 64 bits, so a size near the 32-bit maximum cannot wrap to a small value before the
// range check. For JPEG 1001 becomes 1008, and 32760 is the largest result, since 32761 rounds to
// 32768 and throws. Zero stays zero and is left for create_decoder to refuse.
std::uint32_t Jpeg_decoder::aligned(std::uint32_t size, int codec)
{
    const std::uint64_t step = codec == codec_jpeg ? 8 : 16;
    const std::uint64_t value = (std::uint64_t(size) + step - 1) / step * step;
    if (value > 0x7fff)
        throw Bad_cast_to();
    return static_cast<std::uint32_t>(value);
}

Jpeg_decoder::Jpeg_decoder(std::uint32_t width, std::uint32_t height, bool colour, Output_mode mode,
                           const std::shared_ptr<ent::Context_provider>& provider)
    : Jpeg_decoder(width, height, colour, static_cast<int>(mode), provider)
{
}

Jpeg_decoder::Jpeg_decoder(std::uint32_t width, std::uint32_t height, bool colour, int mode,
                           const std::shared_ptr<ent::Context_provider>& provider)
    : width_(width), height_(height), mode_(mode)
{
    // The context is current just while the lock is made, so every way out of this part has to pop
    // what was pushed.
    context_ = (provider ? provider : ent::Context_provider::instance())->context(0);
    if (context_ && context_->is_valid())
        context_->push();
    if (create_context_lock(&lock_, context_) != video_success)
    {
        if (context_ && context_->is_valid())
            context_->pop();
        throw Jpeg_decoder_error("Cannot lock video context");
    }
    if (context_->is_valid())
        context_->pop();
    // An exception here leaves the constructor unfinished and the destructor does not run, so the
    // lock already made must be released by hand.
    try
    {
        const std::uint32_t aligned_width = aligned(width, codec_jpeg);
        const std::uint32_t aligned_height = aligned(height, codec_jpeg);
        info_.coded_width = aligned_width;
        info_.coded_height = aligned_height;
        info_.decode_surfaces = 2;
        info_.codec = codec_jpeg;
        info_.chroma_format = colour ? chroma_420 : chroma_monochrome;
        info_.creation_flags = create_prefer_cuvid;
        info_.display_area = {0, 0, int(aligned_width), int(aligned_height)};
        info_.output_format = surface_nv12;
        info_.deinterlace_mode = deinterlace_adaptive;
        info_.target_width = aligned_width;
        info_.target_height = aligned_height;
        info_.output_surfaces = 2;
        info_.lock = lock_;
    }
    catch (...)
    {
        release();
        throw;
    }
    const Video_result result = create_decoder(&decoder_, info_);
    if (result != video_success)
    {
        // A refused decoder does not throw: the object stays usable, has_decoder answers false and
        // decode returns false at once.
        decoder_ = nullptr;
        KELDO_LOG(Error, format("cuvidCreateDecoder failed: %s", std::to_string(static_cast<int>(result))));
    }
}

Jpeg_decoder::~Jpeg_decoder()
{
    release();
}

// The decoder goes first because its creation record points to the lock, and the context last
// because the lock was made over it. The pointers are cleared, so a second call does nothing.
void Jpeg_decoder::release() noexcept
{
    if (decoder_)
        destroy_decoder(decoder_);
    decoder_ = nullptr;
    try
    {
        // Throwing here just leads to the logging below. The inner try is needed because an
        // exception leaving a noexcept function, even one from the logger, would end the process.
        if (lock_ && destroy_context_lock(lock_) != video_success)
            throw Jpeg_decoder_error("Cannot dispose video lock");
    }
    catch (const std::exception& e)
    {
        try
        {
            KELDO_LOG(Debug, e.what());
        }
        catch (...)
        {
        }
    }
    lock_ = nullptr;
    context_.reset();
}

bool Jpeg_decoder::decode(std::string_view jpeg, std::string& output, std::uint32_t& width,
                          std::uint32_t& height)
{
    // Tested before the decoder is, so an oversized input throws even where the decoder was
    // refused. The size must fit the 32-bit bitstream_size field.
    if (jpeg.size() > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    if (!decoder_)
        return false;
    Picture_parameters picture;
    // Macroblocks of 16 pixels, counted from the size asked for and rounded up: a width of 1001
    // gives 63.
    picture.width_in_macroblocks = int((width_ + 15) / 16);
    picture.height_in_macroblocks = int((height_ + 15) / 16);
    picture.picture_index = 0;
    picture.slice_count = 1;
    picture.intra_picture = true;
    picture.bitstream = reinterpret_cast<const std::uint8_t*>(jpeg.data());
    picture.bitstream_size = static_cast<unsigned>(jpeg.size());
    if (decode_picture(decoder_, picture) != video_success)
        return false;
    std::uint64_t frame = 0;
    unsigned pitch = 0;
    // Index 0 is the picture submitted above. From here on the surface is mapped, and a failed
    // copy must still reach the unmapping, or the next map call would be refused.
    if (map_video_frame(decoder_, 0, &frame, &pitch, Processing_parameters{}) != video_success ||
        frame == 0 || pitch == 0)
        return false;
    width = info_.target_width;
    height = info_.target_height;
    const auto* mapped = reinterpret_cast<const std::uint8_t*>(frame);
    bool copied = false;
    if (mode_ == static_cast<int>(Output_mode::nv12))
    {
        output.resize(std::size_t(width) * height * 3 / 2);
        copied = true;
        // Luma and chroma rows have the same byte width, so one loop takes both: a height of 8
        // gives 12 rows. Copying row by row drops the gap between pitch and width, and the first
        // failure stops it.
        for (std::uint32_t row = 0; row < height * 3 / 2 && copied; ++row)
            copied = gpu::device_copy(&output[std::size_t(row) * width], mapped + std::size_t(row) * pitch,
                                      width, gpu::Copy_kind::device_to_host) == gpu::gpu_success;
    }
    else if (mode_ == static_cast<int>(Output_mode::bgra))
    {
        // Converted in device memory first, then fetched with a single copy, since the BGRA rows
        // have no gaps. Any mode other than the two handled leaves copied false.
        gpu::Device_buffer converted;
        if (converted.allocate(std::size_t(width) * 4 * height) == gpu::gpu_success)
        {
            nv12_to_bgra(mapped, pitch, width, height, converted.get());
            output.resize(std::size_t(height) * width * 4);
            copied = gpu::device_copy(output.data(), converted.get(), output.size(),
                                      gpu::Copy_kind::device_to_host) == gpu::gpu_success;
        }
    }
    const bool unmapped = unmap_video_frame(decoder_, frame) == video_success;
    return copied && unmapped;
}

// Each 2 x 2 block of pixels shares one Cb and Cr pair: the pixel at x 5, y 3 reads bytes 4 and 5
// of chroma row 1. The target must hold width x height x 4 bytes.
void nv12_to_bgra(const std::uint8_t* frame, unsigned pitch, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* target)
{
    const std::uint8_t* chroma = frame + std::size_t(pitch) * height;
    const auto clamp = [](double v)
    { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
        {
            // Luma 16 gives 0 and 235 gives 255. Values outside that range, such as luma 0 at
            // about -18.6, are cut by clamp after the chroma terms are added.
            const double l = (frame[std::size_t(y) * pitch + x] - 16) * (255.0 / 219.0);
            const std::uint8_t* uv = chroma + std::size_t(y / 2) * pitch + 2 * (x / 2);
            const double u = (uv[0] - 128) * (255.0 / 224.0), v = (uv[1] - 128) * (255.0 / 224.0);
            std::uint8_t* out = target + (std::size_t(y) * width + x) * 4;
            out[0] = clamp(l + 1.8556 * u);
            out[1] = clamp(l - 0.187324 * u - 0.468124 * v);
            out[2] = clamp(l + 1.5748 * v);
            out[3] = 255;
        }
}

} // namespace keldo::ext::cuda::nv::decoder
