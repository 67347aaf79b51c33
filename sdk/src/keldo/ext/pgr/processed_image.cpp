/*
 * Sizes a rendered image from its record and replaces the SDK's pixel pointer with an owned copy.
 */
#include "keldo/ext/pgr/processed_image.h"

#include "keldo/ext/pgr/value_tables.h"

#include <cstring>

namespace keldo::ext::pgr
{

Processed_image::Processed_image()
{
    for (double& parameter : record_.dViewParameters)
        parameter = -1.7e308;
}

uint32_t Processed_image::pixel_format() const
{
    return pixel_format_from_sdk(record_.pixelFormat);
}

std::size_t Processed_image::data_size() const
{
    // Widened before multiplying: 2048 x 1024 at 3 bytes gives 6,291,456.
    return std::size_t(record_.uiCols) * record_.uiRows * bytes_per_pixel(pixel_format());
}

void Processed_image::take_pixels()
{
    std::size_t size = data_size();
    // Every byte is written once: the SDK's pixels, or zeros without them.
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[size]);
    if (record_.pData)
        std::memcpy(pixels.get(), record_.pData, size);
    else
        std::memset(pixels.get(), 0, size);
    // The old array is freed only after the copy, so a repeated call may read from it.
    pixels_ = std::move(pixels);
    record_.pData = pixels_.get();
}

} // namespace keldo::ext::pgr
