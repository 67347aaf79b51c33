// One ONVIF Camera linked to an ONVIF server, as the server presents it: its
// ids, encoding, video mode and stream address, and the ONVIF entities made
// of every linked camera (video sources, profiles with their video source,
// encoder and PTZ configurations, PTZ nodes, stream URIs).
#pragma once

#include "keldo/enum_info.h"
#include "keldo/ext/gsoap/onvif/conf/profiles_and_configuration_entities.h"
#include "keldo/ext/gsoap/onvif/data/enums.h"
#include "keldo/ext/gsoap/onvif/data/tt/media.h"
#include "keldo/ext/gsoap/onvif/data/tt/ptz.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keldo::ext::gsoap::onvif::server
{

// The camera's "video_encoding" texts: "Jpeg", "Mpeg4", "H264" (the values
// of tt:VideoEncoding).
const keldo::Enum_info& video_encodings();

struct Linked_camera
{
    std::string camera_id;
    data::tt::Video_encoding video_encoding = data::tt::Video_encoding::h264;
    std::set<std::string> relay_output_ids;
    std::optional<std::string> ptz_id;
    std::string video_source_id;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t framerate = 0;
    std::string stream_uri;
};

using Linked_cameras = std::vector<Linked_camera>;

// The generic spaces of the ONVIF PTZ service, one description per kind.
const data::tt::Ptz_spaces& generic_ptz_spaces();

// The frame rate as a whole number, halves away from zero; outside the
// 32-bit range (or not a number) keldo::Bad_cast_to.
std::int32_t rounded_framerate(double framerate);

bool any_camera_has_ptz(const Linked_cameras& cameras);
std::map<std::string, std::shared_ptr<data::tt::Video_source>> make_video_sources(const Linked_cameras& cameras);
std::map<std::string, std::shared_ptr<data::tt::Ptz_node>> make_ptz_nodes(const Linked_cameras& cameras);
std::shared_ptr<data::tt::Video_encoder_configuration> make_video_encoder_configuration(const Linked_camera& camera);
std::shared_ptr<data::tt::Ptz_configuration> make_ptz_configuration(const Linked_camera& camera);
std::shared_ptr<data::tt::Video_encoder_configuration_options>
make_video_encoder_configuration_options(const Linked_camera& camera);
// Two cameras sharing a grabber or a PTZ component (one token twice) throw
// keldo::cntr::Map_insertion_failure.
std::shared_ptr<conf::Profiles_and_configuration_entities>
make_profiles_and_configuration_entities(const Linked_cameras& cameras);
std::map<std::string, data::tt::Media_uri> make_stream_uris(const Linked_cameras& cameras);

} // namespace keldo::ext::gsoap::onvif::server
