// The Object detector's boxes as detections: scaled from network pixels to
// the frame and given their attribute texts.
#pragma once

#include "darknet_detector.h"

#include "keldo/cmp/detection/detection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldo::cmp::plg::detector::object
{

// x and w times W / netW, y and h times H / netH, in single precision,
// truncated.
inline void scale_to_frame(std::vector<Bounding_box>& boxes, std::uint32_t width, std::uint32_t height,
                           int network_width, int network_height)
{
    const float sx = float(width) / float(network_width), sy = float(height) / float(network_height);
    for (auto& b : boxes)
    {
        b.x = std::uint32_t(float(b.x) * sx);
        b.w = std::uint32_t(float(b.w) * sx);
        b.y = std::uint32_t(float(b.y) * sy);
        b.h = std::uint32_t(float(b.h) * sy);
    }
}

// Classification (the class's name; its number when the names end before
// it), track id and certainty in whole percent, truncated.
inline std::vector<keldo::cmp::detection::Detection> to_detections(const std::vector<Bounding_box>& boxes,
                                                                   const std::vector<std::string>& names)
{
    namespace det = keldo::cmp::detection;
    std::vector<det::Detection> detections;
    for (const auto& b : boxes)
    {
        const std::string name = b.obj_id < names.size() ? names[b.obj_id] : std::to_string(b.obj_id);
        const auto attributes = det::parse_attributes(
            {std::string(det::classification_key) + "=" + name,
             std::string(det::tracking_id_key) + "=" + std::to_string(b.track_id),
             std::string(det::certainty_key) + "=" + std::to_string(static_cast<int>(b.prob * 100))});
        detections.push_back(det::make_detection(attributes, std::int32_t(b.x), std::int32_t(b.y),
                                                 std::int32_t(b.w), std::int32_t(b.h)));
    }
    return detections;
}

} // namespace keldo::cmp::plg::detector::object
