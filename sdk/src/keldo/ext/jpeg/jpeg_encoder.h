// JPEG encoding through libjpeg into memory, with the library's errors as
// exceptions.
#pragma once

#include "keldo/ext/jpeg/image.h"
#include "keldo/ext/jpeg/jpeg_error.h"

#include <cstdint>
#include <memory>

struct jpeg_compress_struct;

#pragma GCC visibility push(default)

namespace keldo::ext::jpeg
{

namespace detail
{
struct Error_record;
}

// Owns a libjpeg compression object and its error record. Serves any number
// of images one after the other; used by one thread at a time.
class Encoder
{
  public:
    Encoder();
    virtual ~Encoder();

    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

  protected:
    jpeg_compress_struct& compress() { return *compress_; }
    detail::Error_record& errors() { return *errors_; }

  private:
    std::unique_ptr<detail::Error_record> errors_;
    std::unique_ptr<jpeg_compress_struct> compress_;
};

class Memory_encoder : public Encoder
{
  public:
    // A baseline stream with its header set (the JPEG colour space libjpeg
    // chose: ycbcr for rgb). Without a quality libjpeg's default (75) holds;
    // a quality above 100 throws "JPEG encoding error: invalid quality".
    // libjpeg's errors throw Jpeg_encoding_error with its message, other
    // failures "JPEG encoding error"; the encoder stays usable.
    Image encode(const Raw_image& raw, const std::uint32_t* quality);
    // The same over packed rows held elsewhere (format.byte_size() bytes).
    Image encode(const Image_format& format, const unsigned char* pixels, const std::uint32_t* quality);

    // Restart markers every so many MCUs (the DRI marker's interval); 0, the
    // default, writes none. Values above 65535 are cut to it.
    void set_restart_interval(std::uint32_t mcus) { restart_mcus_ = mcus > 65535 ? 65535 : mcus; }

  private:
    unsigned int restart_mcus_ = 0;
};

// Memory_encoder::encode with an encoder of its own.
Image encode(const Raw_image& raw, const std::uint32_t* quality);

} // namespace keldo::ext::jpeg

#pragma GCC visibility pop
