// Component descriptions for the GUI's model tests: a few component types
// with icons, keywords and pipes, as a service lists them.
#pragma once

#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include <string>
#include <utility>
#include <vector>

namespace keldo::test::qt
{

using Description = keldo::pb::controlmessages::v1::PipelineComponentPlugin;
using Device = keldo::pb::controlmessages::v1::discovery::DiscoveredDeviceMessage;

// A square icon of one colour.
inline std::string square_svg(const std::string& colour)
{
    // The colour goes into the fill attribute as it is, without escaping, so it must hold no
    // quotes or angle brackets. The square spans 8 to 56 of the 64 units, which leaves a margin of
    // 8 on each side.
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
           R"(<rect x="8" y="8" width="48" height="48" rx="8" fill=")" +
           colour + R"("/></svg>)";
}

// keywords: pairs of id and name.
inline Description description(const std::string& name, const std::string& display_name,
                               const std::vector<std::pair<std::string, std::string>>& keywords = {},
                               const std::string& svg = std::string())
{
    Description d;
    d.set_name(name);
    d.set_displayname(display_name);
    d.set_isreceiving(true);
    d.set_issending(true);
    d.set_description(display_name + " does its work.");
    d.set_image(svg);
    // Keywords keep the order of the list, and a repeated id is added twice, since nothing here
    // merges them.
    for (const auto& [id, keyword_name] : keywords)
    {
        // The message owns what its add and mutable calls return, so these pointers must not be
        // deleted or outlive it.
        auto* keyword = d.add_keywords();
        keyword->set_id(id);
        keyword->set_name(keyword_name);
    }
    auto* in = d.add_inputpipes();
    in->set_id("in");
    in->mutable_typeset()->add_types()->set_id("keldo::cmp::msg::Sensor");
    auto* out = d.add_outputpipes();
    out->set_id("out");
    out->mutable_typeset()->add_types()->set_id("keldo::cmp::msg::Sensor");
    // mutable_typeset gives the same type set again, so Image joins Sensor here instead of
    // replacing it. Every description thus takes Sensor and offers Sensor and Image, and shares a
    // type with any other in either direction.
    out->mutable_typeset()->add_types()->set_id("keldo::cmp::msg::Image");
    auto* property = d.add_supportedproperties();
    property->set_name("Frequency");
    property->set_id("frequency");
    property->set_valuetype(keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition::DOUBLE);
    property->set_required(false);
    return d;
}

inline Device device(const std::string& type, const std::string& device_id, const std::string& grabber_name)
{
    Device d;
    d.set_grabbertype(type);
    d.set_deviceid(device_id);
    d.set_discovererid("disc");
    d.set_grabbername(grabber_name);
    auto* instance = d.add_propertydefinitions();
    instance->set_name("Instance");
    instance->set_id("instance_id");
    instance->set_valuetype(keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition::STRING);
    instance->set_required(false);
    auto* url = d.add_propertydefinitions();
    url->set_name("Url");
    url->set_id("url");
    url->set_valuetype(keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition::STRING);
    url->set_required(false);
    url->set_defaultvalue("rtsp://" + device_id);
    return d;
}

// Three types: a camera with the video keyword, a clock, and a discovery-only type.
inline std::vector<Description> sample_descriptions()
{
    // Camera and Finder both carry the video keyword, so picking by it alone finds two of the
    // three; discovery_only is what sets Finder apart.
    return {
        description("test::Camera", "Camera", {{"video", "Video"}, {"sensor", "Sensor"}},
                    square_svg("#1bb7ea")),
        description("test::Clock", "Clock", {{"control", "Control"}}, square_svg("#f5a623")),
        description("test::Finder", "Finder", {{"discovery_only", "Discovery Only"}, {"video", "Video"}},
                    square_svg("#7ed321")),
    };
}

} // namespace keldo::test::qt
