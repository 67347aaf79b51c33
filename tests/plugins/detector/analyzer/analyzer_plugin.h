// The Detection analyzer plugin under test, and the detection messages that
// tests hand it.
#pragma once

#include "keldo/cmp/detection/detection.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"

#include "support/component/started_plugin.h"
#include "support/data/raw_video.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{

struct Analyzer_plugin : Started_plugin
{
    explicit Analyzer_plugin(const Property_settings& values = {})
        : Started_plugin("detection_analyzer", "analyzer", values)
    {
    }

    using Started_plugin::receive;
    bool receive(const std::shared_ptr<pb::container::v1::BaseType>& message)
    {
        return receive(base_type_message(message));
    }
    std::size_t forwarded() const { return outputs->on("output").size(); }
};

inline cmp::detection::Detection tracked_box(const std::string& id, std::int32_t x, std::int32_t y,
                                             std::int32_t width = 100, std::int32_t height = 40)
{
    return cmp::detection::make_detection({{"classification", "car"}, {"tracking_id", id}}, x, y, width,
                                          height);
}

// A raw frame of width x height (black, or the given bytes) carrying the
// detections as one regions-of-interest sensor.
inline std::shared_ptr<pb::container::v1::BaseType>
detection_message(const std::vector<cmp::detection::Detection>& detections, std::uint32_t width = 640,
                  std::uint32_t height = 480,
                  pb::container::v1::data::VideoCodecProperties::PixelFormatType format =
                      pb::container::v1::data::VideoCodecProperties::PIX_FMT_BGR24)
{
    auto message = std::make_shared<pb::container::v1::BaseType>();
    auto* item = message->add_data();
    set_raw_video(*item, format, width, height);
    item->set_buffer(std::string(std::size_t(width) * height * 3, '\0'));
    if (!detections.empty())
        cmp::detection::add_regions_of_interest(*message, detections);
    return message;
}

// The values of the message's "Detection Length" sensor (none without one).
inline std::vector<double> lengths_of(const pb::container::v1::BaseType& message)
{
    for (const auto& sensor : message.sensors())
        if (sensor.name() == "Detection Length")
            return {sensor.doublevalue().begin(), sensor.doublevalue().end()};
    return {};
}

} // namespace keldo::test
