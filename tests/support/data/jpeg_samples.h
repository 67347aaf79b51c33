// JPEG pictures for the JPEG layer's and components' tests, made by the
// independent tools: a PPM picture from ffmpeg's test source, cjpeg and
// jpegtran variants of it, a Motion-JPEG frame from ffmpeg with and without
// its Huffman tables, and djpeg's decoding of any JPEG.
#pragma once

#include "support/data/recording_files.h"
#include "support/temporary_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace keldo::test
{

inline void run_tool(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// A binary PPM (P6) or PGM (P5) picture's size and samples.
struct Netpbm_picture
{
    unsigned width = 0, height = 0, components = 0;
    std::string samples;
};

inline Netpbm_picture parse_netpbm(const std::string& bytes)
{
    Netpbm_picture picture;
    std::size_t at = 2;
    unsigned fields[3] = {};
    for (unsigned& field : fields)
    {
        while (at < bytes.size() &&
               (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\t' || bytes[at] == '\r'))
            ++at;
        std::size_t used = 0;
        field = static_cast<unsigned>(std::stoul(bytes.substr(at, 12), &used));
        at += used;
    }
    picture.width = fields[0];
    picture.height = fields[1];
    picture.components = bytes[1] == '6' ? 3 : 1;
    picture.samples = bytes.substr(at + 1);
    return picture;
}

class Jpeg_samples
{
  public:
    Jpeg_samples(int width = 64, int height = 48) : width_(width), height_(height)
    {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        ppm_ = folder_.path() / "picture.ppm";
        run_tool("ffmpeg -v error -f lavfi -i testsrc=size=" + size + " -frames:v 1 -y '" + ppm_.string() +
                 "'");
        colour = make("colour.jpg", "cjpeg -quality 85 '" + ppm_.string() + "'");
        grey = make("grey.jpg", "cjpeg -grayscale '" + ppm_.string() + "'");
        subsampled_422 = make("422.jpg", "cjpeg -sample 2x1 '" + ppm_.string() + "'");
        progressive = make("progressive.jpg", "cjpeg -progressive '" + ppm_.string() + "'");
        restarts =
            make("restarts.jpg", "jpegtran -restart 1 '" + (folder_.path() / "colour.jpg").string() + "'");
        const auto mjpeg = folder_.path() / "frame.mjpeg";
        run_tool("ffmpeg -v error -f lavfi -i testsrc=size=" + size +
                 " -frames:v 1 -c:v mjpeg -huffman default -pix_fmt yuvj420p -f mjpeg -y '" + mjpeg.string() +
                 "'");
        motion_jpeg = read_file(mjpeg);
        // Every DHT segment (FF C4 and its length) removed, as Motion-JPEG
        // cameras send their frames.
        const auto stripped = folder_.path() / "stripped.mjpeg";
        run_tool("/usr/bin/python3 -c \"import sys\n"
                 "d=open(sys.argv[1],'rb').read()\n"
                 "o=bytearray(d[:2]);i=2\n"
                 "while i<len(d):\n"
                 "  m=d[i+1];n=(d[i+2]<<8)|d[i+3]\n"
                 "  if m==0xda: o+=d[i:];break\n"
                 "  if m!=0xc4: o+=d[i:i+2+n]\n"
                 "  i+=2+n\n"
                 "open(sys.argv[2],'wb').write(o)\" '" +
                 mjpeg.string() + "' '" + stripped.string() + "'");
        motion_jpeg_without_tables = read_file(stripped);
    }

    // djpeg's pixels of the JPEG bytes: RGB for colour, one byte for grey.
    Netpbm_picture djpeg(const std::string& jpeg) const
    {
        const auto in = folder_.path() / "djpeg-in.jpg";
        const auto out = folder_.path() / "djpeg-out.pnm";
        write_file(in, jpeg);
        run_tool("djpeg -pnm '" + in.string() + "' > '" + out.string() + "'");
        return parse_netpbm(read_file(out));
    }

    const Netpbm_picture& source() const
    {
        if (source_.samples.empty())
            source_ = parse_netpbm(read_file(ppm_));
        return source_;
    }

    const std::filesystem::path& folder() const { return folder_.path(); }
    int width() const { return width_; }
    int height() const { return height_; }

    std::string colour, grey, subsampled_422, progressive, restarts, motion_jpeg, motion_jpeg_without_tables;

  private:
    std::string make(const std::string& name, const std::string& command)
    {
        const auto file = folder_.path() / name;
        run_tool(command + " > '" + file.string() + "'");
        return read_file(file);
    }

    Temporary_folder folder_;
    std::filesystem::path ppm_;
    int width_, height_;
    mutable Netpbm_picture source_;
};

} // namespace keldo::test
