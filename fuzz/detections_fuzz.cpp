// Arbitrary containers (parsed from the input) through the Line Detector's
// work on each image item, as its component does it (items whose buffer does
// not hold their frame are skipped), and through the reader of the
// regions-of-interest sensors. The roi text comes from the container's
// SourceId; std::stoi's refusals are the component's answer to a bad one.
#include "plugins/detector/line/line_detection.h"

#include "keldo/cmp/detection/detection.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace line = keldo::cmp::plg::detector::line;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cv::setNumThreads(1);
    keldo::pb::container::v1::BaseType message;
    if (!message.ParsePartialFromArray(data, static_cast<int>(size)))
        return 0;
    const auto detections = keldo::cmp::detection::detections_from_message(message);
    for (const auto& d : detections)
        if (d.width < 0 || d.height < 0)
            __builtin_trap();

    line::Settings settings;
    settings.roi = message.sourceid();
    settings.draw_detections = size % 2 == 0;
    settings.noise_reduction = 1 + 2 * (size % 4);
    for (int i = 0; i < message.data_size(); ++i)
    {
        auto& item = *message.mutable_data(i);
        if (!item.has_buffer() || !line::usable_image(item))
            continue;
        // Frames beyond a megapixel cost time and teach nothing more.
        if (item.buffer().size() > (3u << 20))
            continue;
        try
        {
            line::detect_lines(message, item, settings);
        }
        catch (const std::invalid_argument&)
        {
        }
        catch (const std::out_of_range&)
        {
        }
    }
    return 0;
}
