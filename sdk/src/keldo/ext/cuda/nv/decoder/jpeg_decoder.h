// JPEG pictures decoded on the GPU's video decoder into packed NV12 or BGRA,
// one decoder per picture geometry and colour kind.
#pragma once

#include "keldo/exception.h"
#include "keldo/ext/cuda/ent/context.h"
#include "keldo/ext/cuda/ent/context_provider.h"
#include "keldo/ext/cuda/nv/video_decoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace keldo::ext::cuda::nv::decoder
{

class Jpeg_decoder_error : public Exception
{
  public:
    explicit Jpeg_decoder_error(const char* text)
        : Exception("keldo::ext::cuda::nv::decoder::Jpeg_decoder", Message_text(text))
    {
    }
};

enum class Output_mode
{
    bgra = 1,
    nv12 = 2
};

class Jpeg_decoder
{
  public:
    // Takes device 0's context from the process-wide provider. Throws
    // Jpeg_decoder_error "Cannot lock video context" when it cannot be locked,
    // keldo::Bad_cast_to when the aligned size exceeds 32767. A decoder that
    // the video decoder refuses prints its code and fails every decode.
    // The provider given (the process-wide one when null) makes the context.
    Jpeg_decoder(std::uint32_t width, std::uint32_t height, bool colour, Output_mode mode,
                 const std::shared_ptr<ent::Context_provider>& provider = nullptr);
    Jpeg_decoder(std::uint32_t width, std::uint32_t height, bool colour, int mode,
                 const std::shared_ptr<ent::Context_provider>& provider = nullptr);
    ~Jpeg_decoder();
    Jpeg_decoder(const Jpeg_decoder&) = delete;
    Jpeg_decoder& operator=(const Jpeg_decoder&) = delete;

    // The picture into output (resized), with the aligned size; false on any failure.
    bool decode(std::string_view jpeg, std::string& output, std::uint32_t& width, std::uint32_t& height);

    bool has_decoder() const { return decoder_ != nullptr; }
    const Decoder_create_info& creation_record() const { return info_; }

    // Rounded up to a multiple of 8 (JPEG) or 16 (the other codecs); above
    // 32767 throws keldo::Bad_cast_to.
    static std::uint32_t aligned(std::uint32_t size, int codec);

  private:
    void release() noexcept;

    std::shared_ptr<ent::Context> context_;
    Context_lock* lock_ = nullptr;
    Video_decoder* decoder_ = nullptr;
    Decoder_create_info info_;
    std::uint32_t width_;
    std::uint32_t height_;
    int mode_;
};

// NV12 rows (pitch bytes apart, height luma rows then height / 2 chroma
// rows) into packed BGRA: BT.709, luma 16 to 235 stretched to 0 to 255,
// alpha 255.
void nv12_to_bgra(const std::uint8_t* frame, unsigned pitch, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* target);

} // namespace keldo::ext::cuda::nv::decoder

#pragma GCC visibility pop
