/*
 * Sizes raw pictures, refuses those beyond a limit, copies regions out of them and manages the
 * malloc buffer of a JPEG stream. Sizes rest on color_space_components, so a colour space without
 * a count gives rows of 0 bytes. The two refusal functions return a reason instead of throwing;
 * the region copy throws.
 */
#include "keldo/ext/jpeg/image.h"

#include "keldo/ext/jpeg/jpeg_error.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace keldo::ext::jpeg
{

std::size_t Image_format::components() const
{
    const std::int32_t count = color_space_components(color_space);
    if (count < 0)
        throw Bad_cast_to();
    return static_cast<std::size_t>(count);
}

std::int32_t container_pixel_format(Color_space color_space)
{
    switch (color_space)
    {
    case Color_space::Grayscale:
        return 8;
    case Color_space::Rgb:
        return 2;
    default:
        return -1;
    }
}

// The single factors are tested first, so the products are formed only from values within the
// limit. With a limit of 100, 5 x 7 pixels of 3 bytes take 105 and are refused, though 35 pixels
// alone would fit.
std::optional<std::string> picture_size_refusal(std::uint64_t width, std::uint64_t height,
                                                std::uint64_t components, std::uint64_t limit)
{
    // Each factor is below 2^32 (or the count of components): no product overflows.
    const bool fits = width > 0 && height > 0 && width <= limit && height <= limit &&
                      width * height <= limit && width * height * components <= limit;
    if (fits)
        return std::nullopt;
    return std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
           std::to_string(components) + " bytes exceed the picture limit of " + std::to_string(limit) +
           " bytes";
}

std::optional<std::string> header_refusal(const Image_format& header, std::uint64_t declared_width,
                                          std::uint64_t declared_height, const std::string& carrier)
{
    const auto size = [](std::uint64_t w, std::uint64_t h)
    { return std::to_string(w) + " x " + std::to_string(h); };
    if ((declared_width != 0 || declared_height != 0) &&
        (declared_width != header.width || declared_height != header.height))
        return "JPEG header declares " + size(header.width, header.height) + " pixels, the " + carrier + " " +
               size(declared_width, declared_height);
    // An Unknown colour space has 0 components; it is counted and reported as one byte a pixel.
    const auto components = color_space_components(header.color_space);
    if (auto refusal =
            picture_size_refusal(header.width, header.height, std::uint64_t(std::max(components, 1))))
        return "JPEG header declares " + *refusal;
    return std::nullopt;
}

Raw_image::Raw_image(const Image_format& format)
    : format_(format), pixels_(new unsigned char[format.byte_size()])
{
}

Raw_image::Raw_image(const Raw_image& source, const Image_region& region)
    : Raw_image(Image_format{region.width, region.height, source.format().color_space})
{
    // Compared in 64 bits, so that a first row or column near 2^32 does not wrap.
    const std::uint64_t last_row = std::uint64_t(region.first_row) + region.height;
    const std::uint64_t last_column = std::uint64_t(region.first_column) + region.width;
    // The ends are exclusive: rows 2 to 4 of a 5-row source give last_row 5 and pass. The
    // delegated constructor has finished by now, so a throw here still frees the pixels.
    if (last_row > source.format().height || last_column > source.format().width)
        throw Jpeg_error("Image region outside the source image");
    // Bytes to skip in each source row: first column 10 in Rgb gives 30.
    const std::size_t offset = std::size_t(region.first_column) * format_.components();
    for (std::uint32_t i = 0; i < region.height; ++i)
        std::memcpy(row(i), source.row(region.first_row + i) + offset, format_.row_size());
}

Image::~Image()
{
    std::free(buffer_);
}

// The source keeps a null buffer, which its destructor frees without effect. A moved-from
// std::optional would stay engaged, so the header is exchanged too.
Image::Image(Image&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)), size_(std::exchange(other.size_, 0)),
      header_(std::exchange(other.header_, std::nullopt))
{
}

Image& Image::operator=(Image&& other) noexcept
{
    // Without this test a self-move would free the buffer and then keep the pointer to it.
    if (this != &other)
    {
        std::free(buffer_);
        buffer_ = std::exchange(other.buffer_, nullptr);
        size_ = std::exchange(other.size_, 0);
        header_ = std::exchange(other.header_, std::nullopt);
    }
    return *this;
}

} // namespace keldo::ext::jpeg
