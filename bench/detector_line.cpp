// The Line Detector on a 1920 x 1080 frame, as the service loads it, next to
// the same three OpenCV calls (blur, Canny, HoughLinesP) on the same frame
// without the component. Each side runs in turn over several rounds; every
// frame is a fresh copy (both sides work in place). Prints ms per frame, wall
// and process CPU, and the ratio of the medians (target >= 0.9).
//
//     keldo_bench_detector_line [frames per round] [rounds]
#include "keldo/cmp/component_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/data/raw_video.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace
{

namespace pbc = keldo::pb::container::v1;
using keldo::pb::container::v1::data::VideoCodecProperties;

constexpr int width = 1920, height = 1080;

struct Cost
{
    double wall_ms = 0;
    double cpu_ms = 0;
};

// The process clock adds up the time of all threads, so CPU time can exceed wall time when OpenCV
// works in parallel.
double cpu_now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Per frame, over the frames.
Cost measure(int frames, const std::function<void()>& one)
{
    // Both clocks are read once around the whole loop rather than per frame, which keeps their own
    // cost negligible: 20 frames in 500 ms give 25 ms each.
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpu_now_ms();
    for (int i = 0; i < frames; ++i)
        one();
    Cost cost;
    cost.wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
    cost.cpu_ms = (cpu_now_ms() - cpu) / frames;
    return cost;
}

// Takes a copy because it sorts, while main still prints the rounds in their order. An even count
// gives the upper of the two middle values: index 2 of 4.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Twelve bright lines at slightly different angles: the first runs from x = 100 to 160, the last
// from 1750 to 1700. The string copy relies on a newly created Mat having no gaps between its
// rows.
std::string test_frame()
{
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(20, 20, 20));
    for (int i = 0; i < 12; ++i)
        cv::line(image, cv::Point(100 + 150 * i, 50), cv::Point(160 + 140 * i, 1030),
                 cv::Scalar(230, 230, 230), 4);
    return std::string(reinterpret_cast<const char*>(image.data), image.total() * 3);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string frame = test_frame();

    auto component = keldo::test::create_plugin("detector_line", "bench");
    // The reference draws nothing, so drawing is switched off here as well.
    keldo::test::set_value(*component, "draw_detections", false);
    keldo::test::Component_outputs outputs(*component);
    if (!component->initialize_component(keldo::cmp::Component_context()) || !component->start_component())
    {
        std::fprintf(stderr, "the Line Detector did not start\n");
        return 1;
    }
    // Building the message and copying the frame into it are timed; they stand against the string
    // copy in bare_side.
    const auto keldo_side = [&]
    {
        auto message = std::make_shared<pbc::BaseType>();
        auto* item = message->add_data();
        keldo::test::set_raw_video(*item, VideoCodecProperties::PIX_FMT_BGR24, width, height);
        item->set_buffer(frame);
        component->receive("input", keldo::test::base_type_message(std::move(message)),
                           keldo::cmp::Delivery_record{"bench"});
    };
    std::size_t bare_segments = 0;
    const auto bare_side = [&]
    {
        // The Mat below only borrows this memory. Without the copy, the blur would write into the
        // shared frame and each pass would get a softer picture.
        std::string copy = frame;
        cv::Mat image(height, width, CV_8UC3, copy.data());
        cv::blur(image, image, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
        cv::Mat edges;
        cv::Canny(image, edges, 40, 120, 3, false);
        std::vector<cv::Vec4i> segments;
        // Steps of one pixel and one degree (pi / 180), at least 80 votes, segments of 100 pixels
        // or more, and gaps up to 10 pixels bridged.
        cv::HoughLinesP(edges, segments, 1, 0.017453292519943295, 80, 100.0, 10.0);
        bare_segments += segments.size();
    };

    std::vector<double> keldo_wall, keldo_cpu, bare_wall, bare_cpu;
    for (int round = 0; round < rounds; ++round)
    {
        // The side that goes first changes from round to round.
        for (int side = 0; side < 2; ++side)
        {
            // Round 0 starts with the component, round 1 with OpenCV, so neither side always
            // profits from caches the other has warmed.
            const bool keldo_turn = (round + side) % 2 == 0;
            // The two lambdas have different types; naming std::function for one gives the
            // conditional a common type.
            const Cost cost = measure(frames, keldo_turn ? std::function<void()>(keldo_side) : bare_side);
            (keldo_turn ? keldo_wall : bare_wall).push_back(cost.wall_ms);
            (keldo_turn ? keldo_cpu : bare_cpu).push_back(cost.cpu_ms);
        }
    }
    component->stop_component();
    // Expects one output message per frame, 20 * 7 = 140 by default, and some segments from
    // OpenCV, so that times of idle work are not reported.
    if (outputs.count() != std::size_t(frames) * rounds || bare_segments == 0)
    {
        std::fprintf(stderr, "unexpected outputs: %zu messages, %zu segments\n", outputs.count(),
                     bare_segments);
        return 1;
    }
    std::printf("rounds (Keldo/OpenCV wall ms per frame):");
    for (std::size_t i = 0; i < keldo_wall.size(); ++i)
        std::printf(" %.2f/%.2f", keldo_wall[i], bare_wall[i]);
    std::printf("\n");
    std::printf("Line Detector: %.2f ms per frame wall, %.2f ms CPU (median of %d rounds of %d frames)\n",
                median(keldo_wall), median(keldo_cpu), rounds, frames);
    std::printf("OpenCV blur + Canny + HoughLinesP: %.2f ms per frame wall, %.2f ms CPU\n", median(bare_wall),
                median(bare_cpu));
    // Reference time over component time, so below 1 means the component is slower: 10 ms against
    // 12.5 ms gives 0.80.
    std::printf("ratio OpenCV / Line Detector: %.2f wall, %.2f CPU (target >= 0.9)\n",
                median(bare_wall) / median(keldo_wall), median(bare_cpu) / median(keldo_cpu));
    return 0;
}
