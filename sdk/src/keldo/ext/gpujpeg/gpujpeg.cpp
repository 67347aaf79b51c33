/*
 * Puts a device-style interface with integer results over the in-memory JPEG encoder and decoder.
 * Encoding reads the caller's image and lends out a stream held in the encoder, while decoding
 * goes through a host-side buffer that is then copied to the output registered beforehand. Fault
 * switches can make creation and coding fail on demand, and standard exceptions from the coders
 * become error codes.
 */
#include "keldo/ext/gpujpeg/gpujpeg.h"

#include "keldo/ext/cuda/gpu/device_memory.h"

#include <exception>
#include <string_view>

namespace keldo::ext::gpujpeg
{

namespace gpu = keldo::ext::cuda::gpu;

int init_device(int device, int)
{
    // Device 0 is the only one accepted.
    return device == 0 ? gpujpeg_success : gpujpeg_error;
}

std::unique_ptr<Encoder> Encoder::create(int)
{
    if (gpu::fault_switches().encoder_creation)
        return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<Encoder>(new Encoder);
}

int Encoder::encode(const Parameters& parameters, const Image_parameters& image,
                    const std::uint8_t* device_image, const std::uint8_t** stream, std::size_t* size)
{
    // Negative values are refused before the unsigned casts below, where a width of -1 would
    // become 4294967295. On failure the caller's stream and size stay untouched.
    if (!device_image || !stream || !size || image.components != 3 || image.width <= 0 || image.height <= 0 ||
        parameters.quality < 0 || parameters.quality > 100 || parameters.restart_interval < 0 ||
        gpu::fault_switches().encoding)
        return gpujpeg_error;
    try
    {
        encoder_.set_restart_interval(static_cast<std::uint32_t>(parameters.restart_interval));
        const auto quality = static_cast<std::uint32_t>(parameters.quality);
        const jpeg::Image_format format{static_cast<std::uint32_t>(image.width),
                                        static_cast<std::uint32_t>(image.height), jpeg::Color_space::Rgb};
        // The returned stream points into this member, so the next successful encode replaces what
        // the caller was given.
        last_ = encoder_.encode(format, device_image, &quality);
    }
    catch (const std::exception&)
    {
        return gpujpeg_error;
    }
    *stream = last_.data();
    *size = last_.size();
    return gpujpeg_success;
}

std::unique_ptr<Decoder> Decoder::create(int)
{
    if (gpu::fault_switches().decoder_creation)
        return nullptr;
    return std::unique_ptr<Decoder>(new Decoder);
}

void Decoder::set_custom_output(std::uint8_t* device_buffer, std::size_t capacity)
{
    // The buffer is borrowed and stays registered for later decodes. A 640 x 480 picture needs 640
    // * 480 * 3 = 921600 bytes.
    output_ = device_buffer;
    capacity_ = capacity;
}

int Decoder::decode(const std::uint8_t* data, std::size_t size)
{
    if (!data || !output_ || gpu::fault_switches().decoding)
        return gpujpeg_error;
    try
    {
        jpeg::Decode_options options;
        options.color_space = jpeg::Color_space::Rgb;
        // Like the device decoder, nothing larger than the output is decoded.
        options.picture_limit = capacity_;
        const auto format =
            decoder_.decode(std::string_view(reinterpret_cast<const char*>(data), size), pixels_, options);
        // Guards the copy below, which writes the full pixel count whatever the capacity.
        if (pixels_.size() > capacity_)
            return gpujpeg_error;
        // Reached only by a picture that fits; after an earlier failure the size of the previous
        // picture remains.
        width_ = static_cast<int>(format.width);
        height_ = static_cast<int>(format.height);
    }
    catch (const std::exception&)
    {
        return gpujpeg_error;
    }
    return gpu::device_copy(output_, pixels_.data(), pixels_.size(), gpu::Copy_kind::host_to_device) ==
                   gpu::gpu_success
               ? gpujpeg_success
               : gpujpeg_error;
}

} // namespace keldo::ext::gpujpeg
