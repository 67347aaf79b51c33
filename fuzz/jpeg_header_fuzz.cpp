// Any bytes given to the JPEG header reader give a picture's header or
// Jpeg_decoding_error, never a crash; what it reports is within libjpeg's
// bounds. libjpeg itself is not instrumented, so half the inputs are laid
// over a real picture (a 16 x 8 colour JPEG that libjpeg encodes once), which
// takes the reader through its markers; the other half are read as they are.
#include "keldo/ext/jpeg/jpeg_decoder.h"

#include <cstdio>
#include <jpeglib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace
{

std::string real_picture()
{
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compress, &out, &size);
    compress.image_width = 16;
    compress.image_height = 8;
    compress.input_components = 3;
    compress.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_start_compress(&compress, TRUE);
    std::vector<unsigned char> row(16 * 3, 0x80);
    while (compress.next_scanline < compress.image_height)
    {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&compress);
    std::free(out);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace keldo::ext::jpeg;
    static const std::string picture = real_picture();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size >= 2 && (data[0] & 1))
    {
        // The rest of the input replaces the picture's bytes from an offset
        // the second byte gives; the picture may also end early.
        std::string laid = picture;
        const std::size_t at = (data[1] * picture.size()) / 256;
        for (std::size_t i = 2; i < size && at + i - 2 < laid.size(); ++i)
            laid[at + i - 2] = static_cast<char>(data[i]);
        if (data[0] & 2)
            laid.resize(at + (size > 2 ? data[2] : 0) % (laid.size() - at + 1));
        bytes = laid;
    }
    Image_info info;
    try
    {
        read_jpeg_header(info, bytes);
    }
    catch (const Jpeg_decoding_error&)
    {
        return 0;
    }
    // libjpeg refuses sizes above 65500 and an image of no pixels.
    if (info.width <= 0 || info.height <= 0 || info.width > 65500 || info.height > 65500)
        std::abort();
    if (jpeg_color_spaces().first(info.color_space) < 0)
        std::abort();
    return 0;
}
