// JPEG coding of images in device memory: an encoder of interleaved RGB
// with a quality and a restart interval, and a decoder that writes
// interleaved RGB into a device buffer of the caller. Results: 0 success.
#pragma once

#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/ext/jpeg/jpeg_encoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#pragma GCC visibility push(default)

namespace keldo::ext::gpujpeg
{

constexpr int gpujpeg_success = 0;
constexpr int gpujpeg_error = -1;

// Prepares the device for coding (flags unused); 0 when it can be used.
int init_device(int device, int flags);

struct Parameters
{
    int quality = 75;
    // In MCUs; 0 for none.
    int restart_interval = 8;
};

struct Image_parameters
{
    int width = 0;
    int height = 0;
    // 3: interleaved RGB.
    int components = 3;
};

class Encoder
{
  public:
    // Null when the encoder cannot be created.
    static std::unique_ptr<Encoder> create(int stream);

    // Encodes width x height x 3 bytes of the device image; the stream stays
    // in the encoder until the next call.
    int encode(const Parameters& parameters, const Image_parameters& image, const std::uint8_t* device_image,
               const std::uint8_t** stream, std::size_t* size);

  private:
    Encoder() = default;
    jpeg::Memory_encoder encoder_;
    jpeg::Image last_;
};

class Decoder
{
  public:
    // Null when the decoder cannot be created.
    static std::unique_ptr<Decoder> create(int stream);

    // The device buffer (capacity in bytes) that receives the next decoded image.
    void set_custom_output(std::uint8_t* device_buffer, std::size_t capacity);
    // Decodes one JPEG into interleaved RGB; fails when the picture does not
    // fit the output.
    int decode(const std::uint8_t* data, std::size_t size);
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    Decoder() = default;
    jpeg::Memory_decoder decoder_;
    std::string pixels_;
    std::uint8_t* output_ = nullptr;
    std::size_t capacity_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace keldo::ext::gpujpeg

#pragma GCC visibility pop
