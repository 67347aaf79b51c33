// The Detection analyzer on 1920 x 1080 RGB24 messages carrying 20 tracked
// detections each (drawing on, projection mode through a distorted camera
// view of a set-up file), as the service loads it, next to the same OpenCV
// drawing calls (cv::line, and the label's cv::rectangle and cv::putText) on
// the same frames without the component. Each side runs in turn over several
// rounds; every message is a fresh copy (both sides draw in place). Prints ms
// per message, wall and process CPU, and the ratio of the medians (target:
// the analyzer at most 1.5 times the bare drawing).
//
//     keldo_bench_detection_analyzer [messages per round] [rounds]
#include "keldo/cmp/component_context.h"
#include "keldo/cmp/detection/detection.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/prj/setup_file.h"
#include "keldo/prj/setup_message_builder.h"

#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/data/raw_video.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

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
namespace det = keldo::cmp::detection;
namespace model = keldo::prj::model;
using keldo::pb::container::v1::data::VideoCodecProperties;

constexpr int width = 1920, height = 1080;
constexpr int tracks = 20;
// Distinct message layouts the runs cycle through.
constexpr int cycle = 40;

struct Cost
{
    double wall_ms = 0;
    double cpu_ms = 0;
};

double cpu_now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

Cost measure(int count, const std::function<void(int)>& one)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpu_now_ms();
    for (int i = 0; i < count; ++i)
        one(i);
    Cost cost;
    cost.wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / count;
    cost.cpu_ms = (cpu_now_ms() - cpu) / count;
    return cost;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Track j of message k: a grid of boxes drifting to the lower right.
cv::Rect box_of(int j, int k)
{
    const int step = k % cycle;
    return {120 + 170 * (j % 10) + 2 * step, 250 + 450 * (j / 10) + step, 110, 70};
}

std::string grey_frame()
{
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(40, 60, 80));
    return std::string(reinterpret_cast<const char*>(image.data), image.total() * 3);
}

// The camera of a wide-angle lens with radial distortion, seen through a
// slightly turned view, in a 1920 x 1080 scene.
std::string write_setup(const keldo::test::Temporary_folder& folder)
{
    auto camera = std::make_shared<model::Camera>();
    camera->intrinsic = std::make_shared<model::Intrinsic>();
    camera->intrinsic->projection = 1;
    camera->intrinsic->fov = {false, 1.3, 0.5625};
    camera->intrinsic->distortion = model::Panotools{0.01, -0.06, 0.02};
    camera->extrinsic = std::make_shared<model::Extrinsic>();
    camera->extrinsic->orientation.rotation = model::Euler{0, 0.05, -0.02, 0.0};
    auto view = std::make_shared<model::View>();
    view->intrinsic = std::make_shared<model::Intrinsic>();
    view->intrinsic->projection = 1;
    view->intrinsic->fov = {false, 1.6, 0.5625};
    view->extrinsic = std::make_shared<model::Extrinsic>();
    view->camera = camera;
    model::Setup setup;
    model::Scene scene;
    scene.size = model::Size{1920.0, 1080.0};
    scene.views.insert(view);
    setup.scenes.insert(scene);
    const auto path = folder.path() / "camera.json";
    keldo::test::write_text(path,
                            keldo::prj::setup_to_json(keldo::prj::Setup_message_builder().build(setup)));
    return path.string();
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string frame = grey_frame();
    keldo::test::Temporary_folder folder;
    const std::string setup = write_setup(folder);

    // The messages the analyzer receives, each built once.
    std::vector<pbc::BaseType> messages(cycle);
    for (int k = 0; k < cycle; ++k)
    {
        auto* item = messages[std::size_t(k)].add_data();
        keldo::test::set_raw_video(*item, VideoCodecProperties::PIX_FMT_RGB24, width, height);
        item->set_buffer(frame);
        std::vector<det::Detection> detections;
        for (int j = 0; j < tracks; ++j)
        {
            const cv::Rect b = box_of(j, k);
            detections.push_back(
                det::make_detection({{"classification", "car"}, {"tracking_id", std::to_string(j)}}, b.x, b.y,
                                    b.width, b.height));
        }
        det::add_regions_of_interest(messages[std::size_t(k)], detections);
    }

    auto component = keldo::test::create_plugin("detection_analyzer", "bench");
    keldo::test::set_value(*component, "draw_detections", true);
    keldo::test::set_value(*component, "file", setup);
    keldo::test::Component_outputs outputs(*component);
    if (!component->initialize_component(keldo::cmp::Component_context()) || !component->start_component())
    {
        std::fprintf(stderr, "the Detection analyzer did not start\n");
        return 1;
    }
    std::size_t measured = 0;
    // The forwarded message is let go at once, as a downstream component
    // would, so that each side reuses its freed frame memory alike.
    const auto count_lengths = [&]
    {
        for (const auto& out : outputs.on("output"))
        {
            const auto& base = *std::static_pointer_cast<const keldo::cmp::msg::Base_type_safe_message>(out)
                                    ->get_base_type_safe()
                                    ->read();
            for (const auto& sensor : base.sensors())
                if (sensor.name() == "Detection Length")
                    measured += std::size_t(sensor.doublevalue_size());
        }
        outputs.clear();
    };
    int next = 0;
    const auto analyzer_side = [&](int)
    {
        auto message = std::make_shared<pbc::BaseType>(messages[std::size_t(next++ % cycle)]);
        component->receive("input", keldo::test::base_type_message(std::move(message)),
                           keldo::cmp::Delivery_record{"bench"});
        count_lengths();
    };
    // The tracks fill their queues before the timing starts.
    for (int i = 0; i < 6; ++i)
        analyzer_side(0);
    measured = 0;

    const int thickness = width / 1000 + 1;
    std::size_t drawn = 0;
    const auto bare_side = [&](int i)
    {
        std::string copy = messages[std::size_t(i % cycle)].data(0).buffer();
        cv::Mat image(height, width, CV_8UC3, copy.data());
        for (int j = 0; j < tracks; ++j)
        {
            const cv::Rect b = box_of(j, i);
            const cv::Scalar colour(255.0 * (j % 2), 255.0 * (j % 3 == 0), 255.0 * (j % 5 == 0));
            const cv::Point p1(b.x - 30, b.y + b.height - 15), p2(b.x + b.width, b.y + b.height);
            cv::line(image, p1, p2, colour, thickness, cv::LINE_8);
            const std::string text = "123.45";
            int baseline = 0;
            const cv::Size size =
                cv::getTextSize(text, cv::FONT_HERSHEY_PLAIN, thickness, thickness, &baseline);
            cv::rectangle(image,
                          cv::Point(std::max(0, p1.x - thickness + 1), std::max(0, p1.y - 2 * size.height)),
                          cv::Point(std::min(width - 1, p1.x + size.width), std::min(height - 1, p1.y)),
                          colour, cv::FILLED);
            cv::putText(image, text, cv::Point(p1.x, p1.y - 4 * thickness), cv::FONT_HERSHEY_PLAIN, thickness,
                        cv::Scalar(0, 0, 0), thickness);
            ++drawn;
        }
    };

    std::vector<double> analyzer_wall, analyzer_cpu, bare_wall, bare_cpu;
    for (int round = 0; round < rounds; ++round)
    {
        // The side that goes first changes from round to round.
        for (int side = 0; side < 2; ++side)
        {
            const bool analyzer_turn = (round + side) % 2 == 0;
            const Cost cost =
                measure(count, analyzer_turn ? std::function<void(int)>(analyzer_side) : bare_side);
            (analyzer_turn ? analyzer_wall : bare_wall).push_back(cost.wall_ms);
            (analyzer_turn ? analyzer_cpu : bare_cpu).push_back(cost.cpu_ms);
        }
    }
    component->stop_component();
    if (measured != std::size_t(count) * rounds * tracks || drawn != measured)
    {
        std::fprintf(stderr, "unexpected work: %zu lengths measured, %zu labels drawn\n", measured, drawn);
        return 1;
    }
    std::printf("rounds (analyzer/OpenCV wall ms per message):");
    for (std::size_t i = 0; i < analyzer_wall.size(); ++i)
        std::printf(" %.2f/%.2f", analyzer_wall[i], bare_wall[i]);
    std::printf("\n");
    std::printf(
        "Detection analyzer: %.3f ms per message wall, %.3f ms CPU (median of %d rounds of %d messages, "
        "%d tracks each)\n",
        median(analyzer_wall), median(analyzer_cpu), rounds, count, tracks);
    std::printf("OpenCV line + rectangle + putText: %.3f ms per message wall, %.3f ms CPU\n",
                median(bare_wall), median(bare_cpu));
    std::printf("ratio analyzer / OpenCV: %.2f wall, %.2f CPU (target <= 1.5)\n",
                median(analyzer_wall) / median(bare_wall), median(analyzer_cpu) / median(bare_cpu));
    return 0;
}
