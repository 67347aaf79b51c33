// The RGBA transformer's pixel reorders against OpenCV on the same buffers,
// in the same run: at 1920x1080 and 3840x2160, BGR24 -> RGBA and
// BGRA -> BGR24 next to cv::cvtColor, ARGB -> BGR24 next to cv::mixChannels
// (target: at least 0.3 of OpenCV's frame rate). The transformer runs on its
// caller's thread, so OpenCV runs on one thread too. Each round runs both
// sides in turn, the side that goes first changing from round to round; the
// figures are the medians over the rounds of frames per second (wall) and
// CPU milliseconds per frame (the process's CPU time).
//
//     keldo_bench_rgba_transformer [frames per round] [rounds]  (defaults 40, 9)
#include "rgba_transformer.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"

#include <boost/log/core.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

namespace tsf = keldo::tsf;

struct Rate
{
    double frames_per_second;
    double cpu_ms_per_frame;
};

double process_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Rate measure(int frames, const std::function<void()>& convert_one)
{
    convert_one(); // warm: first touches of the output pages
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    for (int i = 0; i < frames; ++i)
        convert_one();
    const double cpu = process_cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    return {frames / wall, cpu * 1000.0 / frames};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

tsf::Description layout(tsf::Data::Type transport, int pixel)
{
    tsf::Description description;
    tsf::put_transport(transport, description);
    tsf::add_data_description(std::nullopt, keldo::pb::container::v1::data::Codec::VIDEO,
                              keldo::pb::container::v1::data::MediaCodecProperties::CODEC_ID_RAWVIDEO,
                              static_cast<tsf::Pixel_format>(pixel), std::nullopt, std::nullopt, std::nullopt,
                              description);
    return description;
}

struct Pair
{
    const char* name;
    int input_pixel;
    int output_pixel;
    int input_channels;
    int output_channels;
    const char* reference_name;
    // OpenCV's conversion of the same frame into a buffer it keeps.
    std::function<void(const cv::Mat&, cv::Mat&)> reference;
};

// Prints the figures of one pair at one size; returns whether the target is met.
bool compare(const Pair& pair, int width, int height, int frames, int rounds)
{
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto message = std::make_shared<keldo::pb::container::v1::BaseType>();
    auto& bytes = *message->add_data()->mutable_buffer();
    bytes.resize(pixels * static_cast<std::size_t>(pair.input_channels));
    std::mt19937 random(7);
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    const auto item = tsf::make_message_data_item(std::make_shared<tsf::Data_container>(message), 0);

    keldo::xtn::tsf::rgba::Rgba_transformer transformer({}, "keldo::xtn::tsf::rgba::rgba_transformer");
    if (!transformer.configure(layout(tsf::Data::Type::Message_data, pair.input_pixel),
                               layout(tsf::Data::Type::Buffer, pair.output_pixel)))
    {
        std::printf("%s: configure failed\n", pair.name);
        return false;
    }
    std::size_t produced = 0;
    transformer.output().connect([&](const std::shared_ptr<tsf::Data>& data)
                                 { produced += data->buffer.size(); });

    const cv::Mat source(height, width, CV_8UC(pair.input_channels), bytes.data());
    cv::Mat target(height, width, CV_8UC(pair.output_channels));

    std::vector<double> keldo_rates, reference_rates, keldo_cpu, reference_cpu;
    const auto keldo_round = [&]
    {
        const auto rate = measure(frames, [&] { transformer.push(item); });
        keldo_rates.push_back(rate.frames_per_second);
        keldo_cpu.push_back(rate.cpu_ms_per_frame);
    };
    const auto reference_round = [&]
    {
        const auto rate = measure(frames, [&] { pair.reference(source, target); });
        reference_rates.push_back(rate.frames_per_second);
        reference_cpu.push_back(rate.cpu_ms_per_frame);
    };
    for (int round = 0; round < rounds; ++round)
    {
        if (round % 2 == 0)
        {
            keldo_round();
            reference_round();
        }
        else
        {
            reference_round();
            keldo_round();
        }
    }
    if (produced != (static_cast<std::size_t>(frames) + 1) * static_cast<std::size_t>(rounds) * pixels *
                        static_cast<std::size_t>(pair.output_channels))
    {
        std::printf("%s: the transformer emitted %zu bytes, not the frames asked for\n", pair.name, produced);
        return false;
    }
    const double ratio = median(keldo_rates) / median(reference_rates);
    std::printf("%s %dx%d: transformer %.1f fps, %.2f ms CPU per frame; %s %.1f fps, %.2f ms CPU per frame "
                "(medians of %d rounds of %d frames)\n",
                pair.name, width, height, median(keldo_rates), median(keldo_cpu), pair.reference_name,
                median(reference_rates), median(reference_cpu), rounds, frames);
    std::printf("  ratio transformer / %s: %.2f by frame rate, %.2f by CPU per frame (target >= 0.3)\n",
                pair.reference_name, ratio, median(reference_cpu) / median(keldo_cpu));
    return ratio >= 0.3;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    boost::log::core::get()->set_logging_enabled(false);
    cv::setNumThreads(1);

    const std::vector<Pair> pairs{
        {"BGR24 -> RGBA", 3, 28, 3, 4, "cv::cvtColor",
         [](const cv::Mat& in, cv::Mat& out) { cv::cvtColor(in, out, cv::COLOR_BGR2RGBA); }},
        {"BGRA -> BGR24", 30, 3, 4, 3, "cv::cvtColor",
         [](const cv::Mat& in, cv::Mat& out) { cv::cvtColor(in, out, cv::COLOR_BGRA2BGR); }},
        {"ARGB -> BGR24", 27, 3, 4, 3, "cv::mixChannels",
         [](const cv::Mat& in, cv::Mat& out)
         {
             static const int from_to[] = {3, 0, 2, 1, 1, 2};
             cv::mixChannels(&in, 1, &out, 1, from_to, 3);
         }},
    };
    bool met = true;
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (const auto& pair : pairs)
            met = compare(pair, width, height, frames, rounds) && met;
    std::printf("%s\n", met ? "target met" : "target NOT met");
    return 0;
}
