// Rewrites packed 8-bit RGB pixels from one of ten layouts into another
// through a neutral (red, green, blue, alpha) quadruple: alpha 255 where the
// input has none, padding bytes written as 0, alpha dropped by the 3-byte
// layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace keldo::xtn::tsf::rgba
{

// The pixel format values (VideoCodecProperties.PixelFormatType) of the ten
// layouts: RGB24 2, BGR24 3, ARGB 27, RGBA 28, ABGR 29, BGRA 30, 0RGB 295,
// RGB0 296, 0BGR 297, BGR0 298.
const std::set<int>& supported_pixel_formats();

class Pixel_converter
{
  public:
    // The converter between two of the ten layouts; empty for any other value.
    static std::unique_ptr<Pixel_converter> create(int input_format, int output_format);

    int input_format() const { return input_format_; }
    int output_format() const { return output_format_; }
    int input_bytes_per_pixel() const { return input_bytes_; }
    int output_bytes_per_pixel() const { return output_bytes_; }

    // Every whole input pixel, in order; stray bytes at the end are ignored.
    std::string convert(const std::string& input) const;

  private:
    // One loop per pair of layouts, chosen once, so that the work per pixel
    // has no branch on the formats.
    using Kernel = void (*)(const std::uint8_t* input, std::uint8_t* output, std::size_t pixels);

    Pixel_converter(int input_format, int output_format, int input_bytes, int output_bytes, Kernel kernel)
        : input_format_(input_format), output_format_(output_format), input_bytes_(input_bytes),
          output_bytes_(output_bytes), kernel_(kernel)
    {
    }

    int input_format_;
    int output_format_;
    int input_bytes_;
    int output_bytes_;
    Kernel kernel_;
};

} // namespace keldo::xtn::tsf::rgba
