// JPEG pictures through libjpeg, with the library's errors as exceptions:
// decoders over a JPEG held in memory, and the reading of a picture's header
// (size and colour space) without decoding its pixels.
#pragma once

#include "keldo/bijection.h"
#include "keldo/exception.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

struct jpeg_decompress_struct;

#pragma GCC visibility push(default)

namespace keldo::ext::jpeg
{

KELDO_OPEN_EXCEPTION(Jpeg_error, Exception, "keldo::ext::jpeg");
// libjpeg's own message ("Not a JPEG file: starts with 0x89 0x50"), or
// "JPEG decoding error" for a failure of ours while decoding.
KELDO_OPEN_EXCEPTION(Jpeg_decoding_error, Jpeg_error, "keldo::ext::jpeg");

// libjpeg's colour spaces, numbered as libjpeg numbers them.
enum class Color_space : std::int32_t
{
    Unknown = 0,
    Grayscale = 1,
    Rgb = 2,
    Ycbcr = 3,
    Cmyk = 4,
    Ycck = 5,
};

// libjpeg's colour-space numbers and ours; libjpeg's other spaces have no entry.
const Bijection<std::int32_t, Color_space>& jpeg_color_spaces();

// Components per pixel: Grayscale 1, Rgb and Ycbcr 3, Cmyk and Ycck 4, else 0.
std::int32_t color_space_components(Color_space color_space);

struct Image_info
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    Color_space color_space = Color_space::Unknown;

    // The container schema's pixel format of a picture of this colour space:
    // PIX_FMT_GRAY8 (8), PIX_FMT_RGB24 (2), PIX_FMT_YUV411P (7); -1 for the rest.
    std::int32_t pixel_format() const;
};

// Owns a libjpeg decompression object whose errors throw
// Jpeg_decoding_error; derived decoders give it a source. Used by one thread
// at a time.
class Decoder
{
  public:
    Decoder();
    virtual ~Decoder();

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

  protected:
    jpeg_decompress_struct& decompress() { return *decompress_; }

    // Reads the header of the source set up (an image is required) into the
    // info. libjpeg's errors pass on unchanged, other failures (a colour
    // space without entry) as "JPEG decoding error"; either aborts the
    // decompression, so that the decoder can be used again.
    void read_header_of_source(Image_info& info);

  private:
    struct Error_manager;

    std::unique_ptr<Error_manager> errors_;
    std::unique_ptr<jpeg_decompress_struct> decompress_;
};

// Decodes a JPEG held in memory; the bytes must stay alive while it reads them.
class Memory_decoder : public Decoder
{
  public:
    // Only the markers before the first scan are read. A buffer of 2^32
    // bytes or more throws keldo::Bad_cast_to; an empty one "Empty input
    // file"; a cut before the header is complete libjpeg's message of it.
    void read_header(Image_info& info, std::string_view data);
};

// read_header with a decoder of its own.
Image_info& read_jpeg_header(Image_info& info, std::string_view data);

} // namespace keldo::ext::jpeg

#pragma GCC visibility pop
