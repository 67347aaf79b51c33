// Any bytes given to the JPEG decoders (image and text forms, with a scale
// and an output colour space from the input), to the header reader, and to
// the JPEG Decoder's handling of a container item (the item parsed from the
// bytes, decoded and labelled as raw video) give a result or Jpeg_error,
// never a crash. Half the inputs are laid over a real picture, so that
// libjpeg gets past its markers. Oracle: the decoders run with a picture
// limit far below the fuzzer's own memory limit, so a header that declares
// more than the limit (65500x65500 takes 12 GB) aborts the run when any
// path decodes it instead of refusing it, not only when it also exhausts
// the fuzzer's memory.
#include "keldo/cmp/jpeg/container_images.h"
#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/ext/jpeg/jpeg_encoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

using namespace keldo::ext::jpeg;

std::string real_picture()
{
    Raw_image image(Image_format{16, 8, Color_space::Rgb});
    for (std::size_t i = 0; i < image.byte_size(); ++i)
        image.data()[i] = static_cast<unsigned char>(i * 29);
    const Image encoded = encode(image, nullptr);
    return std::string(reinterpret_cast<const char*>(encoded.data()), encoded.size());
}

// 48 MB: far below the fuzzer's memory limit (-rss_limit_mb=2048).
constexpr std::uint64_t picture_limit = std::uint64_t(48) << 20;

// Aborts when a decoder gave out a picture that its limit should have refused.
void check_within(const Image_format& format)
{
    if (format.byte_size() > picture_limit)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string picture = real_picture();
    static Memory_decoder decoder;
    if (size < 3)
        return 0;
    const std::uint8_t control = data[0];
    std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
    if (control & 1)
    {
        std::string laid = picture;
        const std::size_t at = (data[1] * picture.size()) / 256;
        for (std::size_t i = 0; i < bytes.size() && at + i < laid.size(); ++i)
            laid[at + i] = bytes[i];
        if (control & 2)
            laid.resize(at + data[2] % (laid.size() - at + 1));
        bytes = laid;
    }
    Decode_options options;
    if (control & 4)
        options.scale = Scale{1u + (data[1] & 15u), 1u + (data[2] & 15u)};
    // A few bytes can declare a picture of thousands of pixels a side; the
    // decoders refuse what exceeds their picture limit before allocating
    // for it, so the fuzzer's limit holds what they may take.
    options.picture_limit = picture_limit;
    if (control & 8)
        options.color_space = static_cast<Color_space>(data[2] % 7);
    try
    {
        std::string pixels;
        const Image_format format = decoder.decode(bytes, pixels, options);
        if (pixels.size() != format.byte_size())
            std::abort();
        check_within(format);
    }
    catch (const Jpeg_error&)
    {
    }
    try
    {
        const Raw_image image = decoder.decode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                               std::uint32_t(bytes.size()), options);
        if (image.byte_size() != image.format().byte_size())
            std::abort();
        check_within(image.format());
        // A region from the input: inside it is copied, outside refused.
        const Image_region region{data[1] & 7u, data[2] & 7u, 1u + (data[1] >> 4), 1u + (data[2] >> 4)};
        const Raw_image part(image, region);
        (void)part;
    }
    catch (const Jpeg_error&)
    {
    }
    try
    {
        decoder.read_header(bytes);
    }
    catch (const Jpeg_decoding_error&)
    {
    }
    // The container path: an item parsed from the raw input.
    keldo::cmp::jpeg::Data item;
    if (item.ParseFromArray(data + 3, static_cast<int>(size - 3)))
    {
        if (control & 16)
            item.set_buffer(bytes);
        if (keldo::cmp::jpeg::is_jpeg_data(item) && item.has_buffer())
        {
            try
            {
                std::string pixels;
                Decode_options colour;
                colour.color_space = Color_space::Rgb;
                colour.picture_limit = options.picture_limit;
                const Image_format format = decoder.decode(item.buffer(), pixels, colour);
                check_within(format);
                keldo::cmp::jpeg::set_raw_labels(item, container_pixel_format(format.color_space), format);
                item.set_buffer(std::move(pixels));
            }
            catch (const Jpeg_error&)
            {
            }
        }
        (void)keldo::cmp::jpeg::raw_format_of(item);
    }
    return 0;
}
