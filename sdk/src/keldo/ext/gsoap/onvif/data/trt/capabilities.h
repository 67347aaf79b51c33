// ONVIF media service capabilities (schema trt:Capabilities).
#pragma once

#include <cstdint>
#include <optional>

class trt__Capabilities;
struct soap;

namespace keldo::ext::gsoap::onvif::data::trt
{

struct Profile_capabilities
{
    std::optional<std::int32_t> maximum_number_of_profiles;
};

struct Streaming_capabilities
{
    std::optional<bool> rtp_multicast;
    std::optional<bool> rtp_tcp;
    std::optional<bool> rtp_rtsp_tcp;
    std::optional<bool> non_aggregate_control;
    std::optional<bool> no_rtsp_streaming;
};

struct Capabilities
{
    trt__Capabilities* to_soap(struct soap* soap) const;

    Profile_capabilities profile_capabilities;
    Streaming_capabilities streaming_capabilities;
    std::optional<bool> snapshot_uri;
    std::optional<bool> rotation;
    std::optional<bool> video_source_mode;
    std::optional<bool> osd;
    std::optional<bool> temporary_osd_text;
    std::optional<bool> exi_compression;
};

} // namespace keldo::ext::gsoap::onvif::data::trt
