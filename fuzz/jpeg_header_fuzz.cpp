// Any bytes given to the JPEG header reader give a picture's header or
// Jpeg_decoding_error, never a crash; what it reports is within libjpeg's
// bounds.
#include "keldo/ext/jpeg/jpeg_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace keldo::ext::jpeg;
    Image_info info;
    try
    {
        read_jpeg_header(info, std::string_view(reinterpret_cast<const char*>(data), size));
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
