// The JPEG layer's Memory_encoder::encode and Memory_decoder::decode in
// MPixel/s beside libjpeg-turbo's own TurboJPEG calls (tjCompress2 and
// tjDecompress2, accurate DCT) on the same image with the same quality and
// subsampling, at 640x480, 1920x1080 and 3840x2160, quality 75 and 90,
// colour (4:2:0) and grey. Each side runs in turn over several rounds; the
// ratio is of the medians, wall and process CPU time each.
//     keldo_bench_jpeg_codec [rounds]
#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/ext/jpeg/jpeg_encoder.h"

#include <turbojpeg.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using namespace keldo::ext::jpeg;

struct Rate
{
    double wall; // MPixel per wall second
    double cpu;  // MPixel per process CPU second
};

double seconds(clockid_t clock)
{
    timespec t = {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the work until at least 0.3 s of wall time have passed.
Rate measure(double mpixels, const std::function<void()>& work)
{
    const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    int runs = 0;
    do
    {
        work();
        ++runs;
    } while (seconds(CLOCK_MONOTONIC) - wall0 < 0.3);
    const double wall = seconds(CLOCK_MONOTONIC) - wall0, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    return {mpixels * runs / wall, mpixels * runs / cpu};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Both sides in turn, the first changing from round to round.
void compare(const char* what, int rounds, const std::function<Rate()>& keldo,
             const std::function<Rate()>& bare)
{
    std::vector<double> keldo_wall, keldo_cpu, bare_wall, bare_cpu;
    for (int round = 0; round < rounds; ++round)
    {
        Rate k{}, b{};
        if (round % 2 == 0)
        {
            k = keldo();
            b = bare();
        }
        else
        {
            b = bare();
            k = keldo();
        }
        keldo_wall.push_back(k.wall);
        keldo_cpu.push_back(k.cpu);
        bare_wall.push_back(b.wall);
        bare_cpu.push_back(b.cpu);
    }
    std::printf(
        "%-34s Keldo %7.1f MPixel/s wall %7.1f cpu | TurboJPEG %7.1f wall %7.1f cpu | ratio wall %.2f cpu "
        "%.2f\n",
        what, median(keldo_wall), median(keldo_cpu), median(bare_wall), median(bare_cpu),
        median(keldo_wall) / median(bare_wall), median(keldo_cpu) / median(bare_cpu));
}

Raw_image picture(std::uint32_t width, std::uint32_t height, Color_space space)
{
    Raw_image image(Image_format{width, height, space});
    const std::size_t components = image.format().components();
    unsigned seed = 12345;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < components; ++c)
            {
                seed = seed * 1103515245u + 12345u;
                image.row(y)[x * components + c] =
                    static_cast<unsigned char>((x * (c + 1) + y * 2) / 4 + ((seed >> 16) & 15));
            }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    struct Size
    {
        std::uint32_t width, height;
    };
    const Size sizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};
    tjhandle compressor = tjInitCompress();
    tjhandle decompressor = tjInitDecompress();
    if (!compressor || !decompressor)
        throw std::runtime_error("TurboJPEG did not start");
    std::printf("target: ratio >= 0.9 for encoding and decoding at 1920x1080\n");
    for (const Size& size : sizes)
        for (const std::uint32_t quality : {75u, 90u})
            for (const Color_space space : {Color_space::Rgb, Color_space::Grayscale})
            {
                const Raw_image image = picture(size.width, size.height, space);
                const bool grey = space == Color_space::Grayscale;
                const double mpixels = double(size.width) * size.height / 1e6;
                const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height) +
                                         " q" + std::to_string(quality) + (grey ? " grey" : " 4:2:0");
                Memory_encoder encoder;
                const int pixel_format = grey ? TJPF_GRAY : TJPF_RGB;
                const int subsampling = grey ? TJSAMP_GRAY : TJSAMP_420;
                compare(("encode " + name).c_str(), rounds,
                        [&] { return measure(mpixels, [&] { encoder.encode(image, &quality); }); },
                        [&]
                        {
                            return measure(mpixels,
                                           [&]
                                           {
                                               unsigned char* out = nullptr;
                                               unsigned long out_size = 0;
                                               if (tjCompress2(compressor, image.data(), int(size.width), 0,
                                                               int(size.height), pixel_format, &out,
                                                               &out_size, subsampling, int(quality),
                                                               TJFLAG_ACCURATEDCT) != 0)
                                                   throw std::runtime_error(tjGetErrorStr2(compressor));
                                               tjFree(out);
                                           });
                        });
                const Image encoded = encoder.encode(image, &quality);
                Memory_decoder decoder;
                std::vector<unsigned char> pixels(image.byte_size());
                compare(("decode " + name).c_str(), rounds,
                        [&]
                        { return measure(mpixels, [&] { decoder.decode(encoded.data(), encoded.size()); }); },
                        [&]
                        {
                            return measure(mpixels,
                                           [&]
                                           {
                                               if (tjDecompress2(decompressor, encoded.data(), encoded.size(),
                                                                 pixels.data(), int(size.width), 0,
                                                                 int(size.height), pixel_format,
                                                                 TJFLAG_ACCURATEDCT) != 0)
                                                   throw std::runtime_error(tjGetErrorStr2(decompressor));
                                           });
                        });
            }
    tjDestroy(compressor);
    tjDestroy(decompressor);
    return 0;
}
