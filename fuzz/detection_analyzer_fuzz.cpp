// Arbitrary containers (parsed from the input) through the Detection
// analyzer's work as its component does it: the tracks, the measurement in
// projection mode through a distorted camera view (a small set-up file
// written once at start-up), the length sensor and the drawing into the
// frame. The settings come from the input's size; each container is
// processed as many times as the queue needs, so that its tracks measure.
#include "plugins/detector/analyzer/detection_analysis.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/prj/setup_file.h"
#include "keldo/prj/setup_message_builder.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace analyzer = keldo::cmp::plg::detector::analyzer;
namespace model = keldo::prj::model;

namespace
{

std::string setup_file;

std::string write_setup()
{
    auto camera = std::make_shared<model::Camera>();
    camera->intrinsic = std::make_shared<model::Intrinsic>();
    camera->intrinsic->projection = 1;
    camera->intrinsic->fov = {false, 1.3, 0.75};
    camera->intrinsic->distortion = model::Panotools{0.01, -0.06, 0.02};
    camera->intrinsic->shear = {false, 0.01, -0.02};
    camera->extrinsic = std::make_shared<model::Extrinsic>();
    camera->extrinsic->orientation.rotation = model::Euler{0, 0.2, -0.1, 0.05};
    auto view = std::make_shared<model::View>();
    view->intrinsic = std::make_shared<model::Intrinsic>();
    view->intrinsic->projection = 1;
    view->intrinsic->fov = {false, 1.8, 0.75};
    view->camera = camera;
    model::Setup setup;
    model::Scene scene;
    scene.size = model::Size{800.0, 600.0};
    scene.views.insert(view);
    setup.scenes.insert(scene);
    const std::string path = "/tmp/keldo_fuzz_analyzer_" + std::to_string(getpid()) + ".json";
    std::ofstream(path) << keldo::prj::setup_to_json(keldo::prj::Setup_message_builder().build(setup));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cv::setNumThreads(1);
    setup_file = write_setup();
    std::atexit([] { std::remove(setup_file.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keldo::pb::container::v1::BaseType message;
    if (!message.ParsePartialFromArray(data, static_cast<int>(size)))
        return 0;
    // Frames beyond a megapixel cost time and teach nothing more.
    for (const auto& item : message.data())
        if (item.buffer().size() > (3u << 20))
            return 0;

    analyzer::Analyzer_settings settings;
    settings.file = size % 3 == 0 ? std::string() : setup_file;
    settings.draw_detections = size % 2 == 0;
    settings.measurement.queue_size = 1 + std::uint32_t(size % 3);
    settings.measurement.compensation = size % 5 != 0;
    settings.measurement.max_angle = std::uint32_t(size % 91);
    settings.measurement.pixel_size = size % 7 == 0 ? -1.5 : 0.25;
    analyzer::Detection_analysis analysis;
    if (analysis.configure(settings) != analyzer::Setup_outcome::loaded)
        __builtin_trap();
    for (std::uint32_t pass = 0; pass < settings.measurement.queue_size; ++pass)
    {
        keldo::pb::container::v1::BaseType copy = message;
        analysis.process(copy);
        if (copy.data_size() == 0 && copy.SerializePartialAsString() != message.SerializePartialAsString())
            __builtin_trap();
    }
    return 0;
}
