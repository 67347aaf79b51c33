// Decoding of H.264 and HEVC access units into RGBA images in device memory,
// one access unit per call, over libavcodec's decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#pragma GCC visibility push(default)

namespace keldo::ext::nvpipe
{

enum class Codec
{
    h264,
    hevc
};

enum class Format
{
    rgba32
};

class Decoder
{
  public:
    // Null when the codec's decoder cannot be opened.
    static std::unique_ptr<Decoder> create(Format format, Codec codec, std::uint32_t width,
                                           std::uint32_t height);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Decodes one access unit into width x height x 4 bytes of RGBA at the
    // device target; the byte count written, 0 on failure (a picture of
    // another size than the decoder's fails too).
    std::uint64_t decode(const std::uint8_t* data, std::uint64_t size, std::uint8_t* device_target,
                         std::uint32_t width, std::uint32_t height);

  private:
    struct State;
    explicit Decoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace keldo::ext::nvpipe

#pragma GCC visibility pop
