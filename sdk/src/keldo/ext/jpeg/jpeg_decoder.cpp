#include "keldo/ext/jpeg/jpeg_decoder.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <exception>
#include <limits>
#include <string>

namespace keldo::ext::jpeg
{

// libjpeg's standard error manager with two handlers of ours, and the text of
// the last message. libjpeg calls the handlers with the decompression object
// only, which reaches this through its err pointer (the first member).
struct Decoder::Error_manager
{
    jpeg_error_mgr manager{};
    std::string message;

    static Error_manager& of(j_common_ptr object) { return *reinterpret_cast<Error_manager*>(object->err); }

    // Formats the message into a text of its own: nothing is printed, and a
    // warning only leaves its text behind.
    static void output_message(j_common_ptr object)
    {
        char text[JMSG_LENGTH_MAX] = {};
        (*object->err->format_message)(object, text);
        of(object).message = text;
    }

    // libjpeg does not return from here: the error leaves as an exception.
    [[noreturn]] static void error_exit(j_common_ptr object)
    {
        (*object->err->output_message)(object);
        throw Jpeg_decoding_error(Message_text(of(object).message, false));
    }
};

const Bijection<std::int32_t, Color_space>& jpeg_color_spaces()
{
    static const Bijection<std::int32_t, Color_space> table = []
    {
        Bijection<std::int32_t, Color_space> t;
        t.insert(JCS_UNKNOWN, Color_space::Unknown);
        t.insert(JCS_GRAYSCALE, Color_space::Grayscale);
        t.insert(JCS_RGB, Color_space::Rgb);
        t.insert(JCS_YCbCr, Color_space::Ycbcr);
        t.insert(JCS_CMYK, Color_space::Cmyk);
        t.insert(JCS_YCCK, Color_space::Ycck);
        return t;
    }();
    return table;
}

std::int32_t color_space_components(Color_space color_space)
{
    switch (color_space)
    {
    case Color_space::Grayscale:
        return 1;
    case Color_space::Rgb:
    case Color_space::Ycbcr:
        return 3;
    case Color_space::Cmyk:
    case Color_space::Ycck:
        return 4;
    default:
        return 0;
    }
}

std::int32_t Image_info::pixel_format() const
{
    // The numbers of the container schema's VideoCodecProperties.PixelFormatType.
    switch (color_space)
    {
    case Color_space::Grayscale:
        return 8;
    case Color_space::Rgb:
        return color_space_components(color_space) == 3 ? 2 : -1;
    case Color_space::Ycbcr:
        return 7;
    default:
        return -1;
    }
}

Decoder::Decoder()
    : errors_(std::make_unique<Error_manager>()), decompress_(std::make_unique<jpeg_decompress_struct>())
{
    jpeg_std_error(&errors_->manager);
    errors_->manager.error_exit = &Error_manager::error_exit;
    errors_->manager.output_message = &Error_manager::output_message;
    *decompress_ = jpeg_decompress_struct{};
    decompress_->err = &errors_->manager;
    jpeg_create_decompress(decompress_.get());
}

Decoder::~Decoder()
{
    jpeg_destroy_decompress(decompress_.get());
}

void Decoder::read_header_of_source(Image_info& info)
{
    try
    {
        jpeg_read_header(decompress_.get(), TRUE);
        info.color_space =
            jpeg_color_spaces().second(static_cast<std::int32_t>(decompress_->jpeg_color_space));
        info.width = static_cast<std::int32_t>(decompress_->image_width);
        info.height = static_cast<std::int32_t>(decompress_->image_height);
    }
    catch (const Jpeg_decoding_error&)
    {
        jpeg_abort_decompress(decompress_.get());
        throw;
    }
    catch (const std::exception&)
    {
        jpeg_abort_decompress(decompress_.get());
        throw Jpeg_decoding_error("JPEG decoding error");
    }
}

void Memory_decoder::read_header(Image_info& info, std::string_view data)
{
    if (data.size() > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    // Back to the start, so that a decoder that read a header before reads another.
    jpeg_abort_decompress(&decompress());
    jpeg_mem_src(&decompress(), reinterpret_cast<const unsigned char*>(data.data()),
                 static_cast<unsigned long>(data.size()));
    read_header_of_source(info);
}

Image_info& read_jpeg_header(Image_info& info, std::string_view data)
{
    Memory_decoder decoder;
    decoder.read_header(info, data);
    return info;
}

} // namespace keldo::ext::jpeg
