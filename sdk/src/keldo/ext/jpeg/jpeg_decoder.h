// JPEG decoding through libjpeg, with the library's errors as exceptions:
// decoders over a JPEG held in memory into raw images or byte strings, and
// the reading of a picture's header (size and colour space) alone.
#pragma once

#include "keldo/bijection.h"
#include "keldo/exception.h"
#include "keldo/ext/jpeg/color_space.h"
#include "keldo/ext/jpeg/image.h"
#include "keldo/ext/jpeg/jpeg_error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct jpeg_decompress_struct;

#pragma GCC visibility push(default)

namespace keldo::ext::jpeg
{

namespace detail
{
struct Error_record;
}

// A header as the network grabbers read it: signed sizes and the pixel
// format by which they label a picture.
struct Image_info
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    Color_space color_space = Color_space::Unknown;

    // The container schema's pixel format of a picture of this colour space:
    // PIX_FMT_GRAY8 (8), PIX_FMT_RGB24 (2), PIX_FMT_YUV411P (7); -1 for the rest.
    std::int32_t pixel_format() const;
};

// Owns a libjpeg decompression object and its error record; derived
// decoders give it a source. Serves any number of images one after the
// other; used by one thread at a time. After a failure the decompression
// is aborted, so that the next image decodes.
class Decoder
{
  public:
    Decoder();
    virtual ~Decoder();

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

  protected:
    jpeg_decompress_struct& decompress() { return *decompress_; }
    detail::Error_record& errors() { return *errors_; }

  private:
    std::unique_ptr<detail::Error_record> errors_;
    std::unique_ptr<jpeg_decompress_struct> decompress_;
};

// Decodes a JPEG held in memory; the bytes must stay alive while it reads
// them. Each form throws Jpeg_decoding_error with libjpeg's message (an empty
// source "Empty input file", bytes without a start-of-image marker, a stream
// cut inside its header, an unsupported conversion), or "JPEG decoding
// error" for a colour space without entry, or "JPEG picture refused: ..."
// for a declared or decoded picture beyond the options' picture limit
// (before anything is allocated for it). A stream cut inside its scan data
// decodes padded.
class Memory_decoder : public Decoder
{
  public:
    // The frame's missing Huffman tables are the standard ones (Motion-JPEG).
    Raw_image decode(const unsigned char* data, std::uint32_t size, const Decode_options& options = {});
    // The same into the caller's string, resized to the result's byte size.
    // A source of 2^32 bytes or more throws keldo::Bad_cast_to before anything is read.
    Image_format decode(std::string_view source, std::string& pixels, const Decode_options& options = {});

    // Only the markers before the first scan are read.
    void read_header(Image& image);
    // A source of 2^32 bytes or more throws keldo::Bad_cast_to.
    Image_format read_header(std::string_view source);
    void read_header(Image_info& info, std::string_view data);

  private:
    template <typename Prepare>
    Image_format run_decode(const unsigned char* data, std::uint32_t size, const Decode_options& options,
                            const Prepare& prepare);
    Image_format read_header_of(const unsigned char* data, std::uint32_t size);
    void attach(const unsigned char* data, std::uint32_t size);
    void install_standard_huffman_tables();
};

// read_header with a decoder of its own.
void decode_header(Image& image);
Image_info& read_jpeg_header(Image_info& info, std::string_view data);

} // namespace keldo::ext::jpeg

#pragma GCC visibility pop
