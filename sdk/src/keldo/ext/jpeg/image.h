// The pictures of the JPEG layer: raw images (interleaved 8-bit samples,
// rows packed top to bottom) and JPEG streams held in memory.
#pragma once

#include "keldo/ext/jpeg/color_space.h"
#include "keldo/util/picture_bounds.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#pragma GCC visibility push(default)

namespace keldo::ext::jpeg
{

struct Image_format
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Color_space color_space = Color_space::Unknown;

    std::size_t components() const;
    std::size_t row_size() const { return width * components(); }
    std::size_t byte_size() const { return row_size() * height; }

    friend bool operator==(const Image_format& a, const Image_format& b)
    {
        return a.width == b.width && a.height == b.height && a.color_space == b.color_space;
    }
};

// Rows first_row to first_row + height - 1, columns first_column to
// first_column + width - 1.
struct Image_region
{
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Scale
{
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
};

// The largest picture of a camera pipeline.
constexpr std::uint64_t largest_camera_pixels = util::largest_camera_pixels;

// The most bytes a decoded picture may take unless the caller sets its own
// bound: the largest camera picture at four bytes a pixel (CMYK, the most
// components of a JPEG picture).
constexpr std::uint64_t default_picture_limit = largest_camera_pixels * 4;

// What libjpeg may allocate for one decode of a picture within the limit,
// beside the output picture: the whole-image coefficient buffers that a
// progressive or multi-scan file needs (two bytes a sample) and its tables
// and row buffers. libjpeg refuses a file that needs more.
constexpr std::uint64_t decode_working_memory(std::uint64_t picture_limit)
{
    return 2 * picture_limit + (std::uint64_t(16) << 20);
}

struct Decode_options
{
    std::optional<Scale> scale;
    std::optional<Color_space> color_space;
    // The picture that a header declares, and the one it decodes to, must fit
    // in this many bytes; checked before anything is allocated.
    std::uint64_t picture_limit = default_picture_limit;
};

// None when a JPEG header is the picture that its carrier declares (a
// declared size of 0 x 0 declares none) and fits the default picture limit;
// otherwise why not ("JPEG header declares ... pixels, the <carrier> ...").
// For every decoder that sizes its output from the header.
std::optional<std::string> header_refusal(const Image_format& header, std::uint64_t declared_width,
                                          std::uint64_t declared_height, const std::string& carrier);

// None when width x height x components bytes fit the limit (a header of
// zero size never does); otherwise why not, naming the size.
std::optional<std::string> picture_size_refusal(std::uint64_t width, std::uint64_t height,
                                                std::uint64_t components,
                                                std::uint64_t limit = default_picture_limit);

// The container schema's pixel format of a raw image of the colour space:
// PIX_FMT_GRAY8 (8) for grayscale, PIX_FMT_RGB24 (2) for rgb, PIX_FMT_NONE
// (-1) for the rest; the schema has no interleaved 4:4:4 YCbCr value, so
// ycbcr gives -1 too.
std::int32_t container_pixel_format(Color_space color_space);

class Raw_image
{
  public:
    // byte_size() bytes, not initialised.
    explicit Raw_image(const Image_format& format);
    // A copy of the region of the source. A region that leaves the source
    // throws Jpeg_error.
    Raw_image(const Raw_image& source, const Image_region& region);

    Raw_image(Raw_image&&) noexcept = default;
    Raw_image& operator=(Raw_image&&) noexcept = default;

    const Image_format& format() const { return format_; }
    unsigned char* data() { return pixels_.get(); }
    const unsigned char* data() const { return pixels_.get(); }
    unsigned char* row(std::size_t index) { return pixels_.get() + index * format_.row_size(); }
    const unsigned char* row(std::size_t index) const { return pixels_.get() + index * format_.row_size(); }
    std::size_t byte_size() const { return format_.byte_size(); }

  private:
    Image_format format_;
    std::unique_ptr<unsigned char[]> pixels_;
};

// One complete JPEG stream in memory, in a buffer of the malloc family that
// the image frees. The header is informative: decoding and writing ignore it.
class Image
{
  public:
    Image() = default;
    // Takes over a buffer from malloc.
    Image(unsigned char* buffer, std::uint32_t size) : buffer_(buffer), size_(size) {}
    ~Image();

    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    const unsigned char* data() const { return buffer_; }
    std::uint32_t size() const { return size_; }
    const std::optional<Image_format>& header() const { return header_; }
    void set_header(const Image_format& header) { header_ = header; }

  private:
    unsigned char* buffer_ = nullptr;
    std::uint32_t size_ = 0;
    std::optional<Image_format> header_;
};

} // namespace keldo::ext::jpeg

#pragma GCC visibility pop
