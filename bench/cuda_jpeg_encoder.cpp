// The GPU Jpeg Encoder component (quality 80, 1920x1080 RGB24, as the
// service loads it, on the host back end) beside the JPEG layer's
// Memory_encoder::encode of the same frame with the same quality. Both sides
// run in turn over several rounds; the ratio is of the medians, wall and
// process CPU time each.
//     keldo_bench_cuda_jpeg_encoder [rounds]
#include "keldo/ext/jpeg/jpeg_encoder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "plugins/jpeg/jpeg_plugin.h"
#include "support/data/gpu_frames.h"
#include "support/data/raw_video.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;

double seconds(clockid_t clock)
{
    timespec t = {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Rate
{
    double wall, cpu; // frames per second
};

// At least 0.5 s of wall time of the work; prepare is not timed.
Rate measure(const std::function<void()>& work, const std::function<void()>& prepare)
{
    double wall = 0, cpu = 0;
    int runs = 0;
    while (wall < 0.5)
    {
        prepare();
        const double w0 = seconds(CLOCK_MONOTONIC), c0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        work();
        wall += seconds(CLOCK_MONOTONIC) - w0;
        cpu += seconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
        ++runs;
    }
    return {runs / wall, runs / cpu};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const unsigned width = 1920, height = 1080;
    const std::string picture = keldo::test::smooth_rgb(width, height);
    keldo::test::Jpeg_plugin component("cuda_jpeg_encoder", {{"quality_id", std::int32_t{80}}});
    if (!component.started)
        throw std::runtime_error("the GPU Jpeg Encoder did not start");
    keldo::ext::jpeg::Memory_encoder encoder;
    const std::uint32_t quality = 80;
    const keldo::ext::jpeg::Image_format format{width, height, keldo::ext::jpeg::Color_space::Rgb};

    std::shared_ptr<const keldo::cmp::Message> message;
    const auto fresh = [&]
    {
        pbc::BaseType container;
        auto* item = container.add_data();
        keldo::test::set_raw_video(*item, pbd::VideoCodecProperties::PIX_FMT_RGB24, width, height);
        item->set_buffer(picture);
        message = keldo::test::base_type_message(container);
        component.outputs->clear();
    };
    std::vector<double> component_wall, component_cpu, reference_wall, reference_cpu;
    for (int round = 0; round < rounds; ++round)
    {
        const Rate gpu = measure(
            [&]
            {
                if (!component.receive(message))
                    throw std::runtime_error("the GPU Jpeg Encoder dropped a frame");
            },
            fresh);
        const Rate reference = measure(
            [&] { encoder.encode(format, reinterpret_cast<const unsigned char*>(picture.data()), &quality); },
            [] {});
        component_wall.push_back(gpu.wall);
        component_cpu.push_back(gpu.cpu);
        reference_wall.push_back(reference.wall);
        reference_cpu.push_back(reference.cpu);
    }
    std::printf("GPU Jpeg Encoder q80 1920x1080 RGB24: %.1f frames/s wall %.1f cpu | Memory_encoder::encode "
                "%.1f wall %.1f cpu | ratio wall %.2f cpu %.2f (%d rounds, medians)\n",
                median(component_wall), median(component_cpu), median(reference_wall), median(reference_cpu),
                median(component_wall) / median(reference_wall),
                median(component_cpu) / median(reference_cpu), rounds);
    std::printf("target: ratio >= 0.8\n");
    return 0;
}
