// The Ladybug decoder's panoramas through its context thread against calling
// the Ladybug library's render on the caller's thread, in the same run: one
// frame of six simulated 640x480 sensors rendered to 2048x1024 (target: at
// most 1.1 times the direct call, for wall and for CPU time per panorama).
// Both sides convert, update the textures, render and copy the pixels out.
// Each round runs both sides in turn, the side that goes first changing from
// round to round; the figures are the medians over the rounds.
//
//     keldo_bench_pgr_decoder [panoramas per round] [rounds]  (defaults 10, 5)
#include "keldo/ext/pgr/decoder/ladybug_decoder.h"

#include <boost/log/core.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{

using keldo::ext::pgr::Image;
using keldo::ext::pgr::decoder::Ladybug_decoder;

// Averages for one panorama, as measure() returns them.
struct Cost
{
    double wall_ms;
    double cpu_ms;
};

// This clock adds up the CPU time of all threads in the process, so work done on the decoder's
// context thread is counted although the caller only waits for it. Only differences between two
// readings are used.
double process_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Times a whole batch and divides by its size, which spreads the cost of reading the clocks: 10
// panoramas in 0.5 s give 50 ms each. The count must be above zero.
Cost measure(int panoramas, const std::function<void()>& one)
{
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    for (int i = 0; i < panoramas; ++i)
        one();
    const double cpu = process_cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    return {wall * 1000.0 / panoramas, cpu * 1000.0 / panoramas};
}

// Sorts its own copy. An even count gives the upper of the two middle values, not their mean: 1,
// 2, 3, 4 gives 3. The vector must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Ends the whole program with status 1 at the first failed library call, so the lines after a
// check can rely on its step having worked.
void check(LadybugError result, const char* step)
{
    if (result != LADYBUG_OK)
    {
        std::fprintf(stderr, "pgr_decoder: %s failed (%d)\n", step, result);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int panoramas = argc > 1 ? std::atoi(argv[1]) : 10;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // Turned off before the decoder exists, so log records add nothing to the timed work.
    boost::log::core::get()->set_logging_enabled(false);
    ::unsetenv("KELDO_LADYBUG_SIM_BUS"); // the CPU form
    // The process id in the name keeps runs at the same time from sharing files.
    auto folder = std::filesystem::temp_directory_path() / ("keldo-bench-pgr-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string calibration = (folder / "pgr_configuration.cal").string();
    const std::string stream_path = (folder / "frame.pgr").string();
    check(ladybugSimWriteCalibration(calibration.c_str()), "writing the calibration");
    LadybugSimStreamSettings stream_settings{1, 640, 480, 1, 8, LADYBUG_RGGB, 1, nullptr};
    check(ladybugSimWriteStream(stream_path.c_str(), &stream_settings), "writing the stream");
    LadybugStreamContext stream = nullptr;
    check(ladybugCreateStreamContext(&stream), "creating the stream context");
    check(ladybugInitializeStreamForReading(stream, stream_path.c_str(), true), "opening the stream");
    LadybugImage record{};
    check(ladybugReadImageFromStream(stream, &record), "reading the frame");
    // The image is made while the stream context still exists, because the record points to pixel
    // data managed by the library. From here on both sides work from this same frame, and no file
    // is read during the timing.
    std::shared_ptr<const Image> frame = Image::copy_of(record);
    ladybugDestroyStreamContext(&stream);

    keldo::ext::pgr::decoder::Ladybug_decoder_settings settings;
    // Both sides load the same calibration file, and the 2048x1024 given here has to match the
    // size set on the direct context below; otherwise the ratios would compare different work.
    settings.configuration_path = calibration;
    settings.output_image = 6;
    settings.width = 2048;
    settings.height = 1024;
    Ladybug_decoder decoder;
    if (!decoder.initialize(settings))
    {
        std::fprintf(stderr, "pgr_decoder: the decoder did not initialize\n");
        return 1;
    }

    LadybugContext direct = nullptr;
    check(ladybugCreateContext(&direct), "creating the context");
    check(ladybugLoadConfig(direct, calibration.c_str()), "loading the calibration");
    check(ladybugConfigureOutputImages(direct, LADYBUG_PANORAMIC), "configuring the output");
    check(ladybugSetOffScreenImageSize(direct, LADYBUG_PANORAMIC, 2048, 1024), "sizing the output");
    check(ladybugSetColorProcessingMethod(direct, 7), "choosing the method");
    // Three bytes for each BGR pixel, 6291456 in total. It is allocated once, outside the timing,
    // and its size is also the number of bytes copied, so it has to follow the output size and
    // pixel format.
    std::vector<unsigned char> copy(2048u * 1024u * 3u);
    // One panorama through the library on the calling thread. The order matters: the textures are
    // built from the converted images, and the render draws from the textures. The null buffer
    // arguments leave the converted images in the context's own buffers, where the next call finds
    // them.
    auto direct_one = [&]
    {
        LadybugProcessedImage out{};
        check(ladybugConvertImage(direct, &frame->record(), nullptr, LADYBUG_BGRU), "converting");
        check(ladybugUpdateTextures(direct, 6, nullptr, LADYBUG_BGRU), "updating the textures");
        check(ladybugRenderOffScreenImage(direct, LADYBUG_PANORAMIC, LADYBUG_BGR, &out), "rendering");
        // The rendered pixels belong to the context, so they are copied out before the next
        // render, a cost the comparison is meant to include.
        std::memcpy(copy.data(), out.pData, copy.size());
    };
    // Gives the decoder the same frame and checks only that something came back. A failed decode
    // ends the program, since a quick failure would otherwise count as a fast panorama.
    auto decoder_one = [&]
    {
        if (!decoder.decode(frame))
        {
            std::fprintf(stderr, "pgr_decoder: a decode gave nothing\n");
            std::exit(1);
        }
    };
    direct_one(); // warm: the projection maps of both contexts
    decoder_one();

    std::vector<double> decoder_wall, decoder_cpu, direct_wall, direct_cpu;
    for (int round = 0; round < rounds; ++round)
    {
        // `a` is the decoder and `b` the direct call in both branches; only the order of running
        // differs. With the default 5 rounds the decoder goes first in rounds 0, 2 and 4, and the
        // direct call in 1 and 3.
        Cost a{}, b{};
        if (round % 2 == 0)
        {
            a = measure(panoramas, decoder_one);
            b = measure(panoramas, direct_one);
        }
        else
        {
            b = measure(panoramas, direct_one);
            a = measure(panoramas, decoder_one);
        }
        decoder_wall.push_back(a.wall_ms);
        decoder_cpu.push_back(a.cpu_ms);
        direct_wall.push_back(b.wall_ms);
        direct_cpu.push_back(b.cpu_ms);
    }
    ladybugDestroyContext(&direct);
    std::filesystem::remove_all(folder);

    // A ratio of the two medians, not a median of the ratios per round, so one disturbed round on
    // either side has little effect.
    const double wall_ratio = median(decoder_wall) / median(direct_wall);
    const double cpu_ratio = median(decoder_cpu) / median(direct_cpu);
    std::printf("panorama 2048x1024 from six 640x480 sensors, %d per round, %d rounds (medians)\n", panoramas,
                rounds);
    std::printf("decoder (context thread): %.2f ms wall, %.2f ms CPU per panorama\n", median(decoder_wall),
                median(decoder_cpu));
    std::printf("reference, direct render on the caller's thread: %.2f ms wall, %.2f ms CPU per panorama\n",
                median(direct_wall), median(direct_cpu));
    // Both ratios must hold: 32 ms against 30 ms is 1.067 and passes, 34 ms against 30 ms is 1.133
    // and does not. The verdict is only printed and does not change the exit status.
    std::printf("ratio decoder / direct: wall %.3f, CPU %.3f (target at most 1.1 each): %s\n", wall_ratio,
                cpu_ratio, wall_ratio <= 1.1 && cpu_ratio <= 1.1 ? "met" : "NOT met");
    return 0;
}
