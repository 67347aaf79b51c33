// Frames for the GPU components' tests: a smooth RGB picture, its forms in
// any pixel format and its reference conversions made by ffmpeg, pixel
// formats named to ffmpeg through the schema's name table, and the PSNR of
// two pictures.
#pragma once

#include "keldo/pb/container/media_name_tables.h"

#include "support/data/jpeg_samples.h"
#include "support/data/recording_files.h"
#include "support/temporary_folder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace keldo::test
{

// ffmpeg's name of a schema pixel format value.
inline std::string ffmpeg_pixel_format_name(std::int32_t value)
{
    std::string name = keldo::pb::container::pixel_format_names().name(value);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// Packed RGB24 rows of soft gradients and a few rings: chroma subsampling
// costs little on them, and every channel varies.
inline std::string smooth_rgb(unsigned width, unsigned height)
{
    std::string pixels(std::size_t(width) * height * 3, '\0');
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            const double u = double(x) / width, v = double(y) / height;
            const double ring = 0.5 + 0.5 * std::sin(6.0 * std::hypot(u - 0.4, v - 0.6));
            const std::size_t at = (std::size_t(y) * width + x) * 3;
            pixels[at] = static_cast<char>(std::lround(30 + 200 * u));
            pixels[at + 1] = static_cast<char>(std::lround(20 + 210 * ring));
            pixels[at + 2] = static_cast<char>(std::lround(40 + 180 * v));
        }
    return pixels;
}

class Ffmpeg_frames
{
  public:
    // Raw bytes in one pixel format to raw bytes in another.
    std::string convert(const std::string& bytes, const std::string& from, const std::string& to,
                        unsigned width, unsigned height) const
    {
        const auto in = folder_.path() / "in.raw";
        const auto out = folder_.path() / "out.raw";
        write_file(in, bytes);
        run_tool("ffmpeg -v error -y -f rawvideo -pix_fmt " + from + " -s " + std::to_string(width) + "x" +
                 std::to_string(height) + " -i '" + in.string() + "' -pix_fmt " + to + " -f rawvideo '" +
                 out.string() + "'");
        return read_file(out);
    }

    // One frame of RGB24 encoded by an ffmpeg encoder ("mjpeg", "libx264",
    // "libx265") in the given raw stream format.
    std::string encode(const std::string& rgb, unsigned width, unsigned height, const std::string& encoder,
                       const std::string& format, const std::string& options = "") const
    {
        const auto in = folder_.path() / "encode-in.raw";
        const auto out = folder_.path() / ("encoded." + format);
        write_file(in, rgb);
        run_tool("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(width) + "x" +
                 std::to_string(height) + " -i '" + in.string() + "' -frames:v 1 -c:v " + encoder + " " +
                 options + " -f " + format + " '" + out.string() + "'");
        return read_file(out);
    }

    // An encoded frame decoded by ffmpeg into RGB24.
    std::string decode(const std::string& encoded, const std::string& format) const
    {
        const auto in = folder_.path() / ("decode-in." + format);
        const auto out = folder_.path() / "decoded.raw";
        write_file(in, encoded);
        run_tool("ffmpeg -v error -y -f " + format + " -i '" + in.string() +
                 "' -pix_fmt rgb24 -f rawvideo '" + out.string() + "'");
        return read_file(out);
    }

    const std::filesystem::path& folder() const { return folder_.path(); }

  private:
    Temporary_folder folder_;
};

// Peak signal-to-noise ratio in dB of two byte strings of one size (infinity
// when equal).
inline double psnr(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        throw std::invalid_argument("psnr of pictures of different sizes");
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const double d = double(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

} // namespace keldo::test
