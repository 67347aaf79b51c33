// ONVIF capabilities (schema tt:Capabilities): the service addresses and
// features that GetCapabilities answers, written for the requested
// categories and read from a device's answer.
#pragma once

#include "keldo/ext/gsoap/onvif/data/enums.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class tt__IOCapabilities;
class tt__DeviceCapabilities;
class tt__EventCapabilities;
class tt__MediaCapabilities;
class tt__PTZCapabilities;
class tt__DeviceIOCapabilities;
class tt__CapabilitiesExtension;
class tt__Capabilities;
struct soap;

namespace keldo::ext::gsoap::onvif::data::tt
{

struct Io_capabilities
{
    Io_capabilities(std::optional<std::int32_t> input_connectors, std::optional<std::int32_t> relay_outputs)
        : input_connectors(input_connectors), relay_outputs(relay_outputs)
    {
    }
    explicit Io_capabilities(const tt__IOCapabilities& soap);
    tt__IOCapabilities* to_soap(struct soap* soap) const;

    std::optional<std::int32_t> input_connectors;
    std::optional<std::int32_t> relay_outputs;
};

struct Device_capabilities
{
    Device_capabilities(std::string x_addr, std::shared_ptr<Io_capabilities> io)
        : x_addr(std::move(x_addr)), io(std::move(io))
    {
    }
    explicit Device_capabilities(const tt__DeviceCapabilities& soap);
    tt__DeviceCapabilities* to_soap(struct soap* soap) const;

    std::string x_addr;
    std::shared_ptr<Io_capabilities> io;
};

struct Event_capabilities
{
    Event_capabilities(std::string x_addr, bool ws_subscription_policy_support, bool ws_pull_point_support,
                       bool ws_pausable_subscription_manager_interface_support)
        : x_addr(std::move(x_addr)), ws_subscription_policy_support(ws_subscription_policy_support),
          ws_pull_point_support(ws_pull_point_support),
          ws_pausable_subscription_manager_interface_support(
              ws_pausable_subscription_manager_interface_support)
    {
    }
    explicit Event_capabilities(const tt__EventCapabilities& soap);
    tt__EventCapabilities* to_soap(struct soap* soap) const;

    std::string x_addr;
    bool ws_subscription_policy_support;
    bool ws_pull_point_support;
    bool ws_pausable_subscription_manager_interface_support;
};

// tt:RealTimeStreamingCapabilities.
struct Real_time_streaming_capabilities
{
    std::optional<bool> rtp_multicast;
    std::optional<bool> rtp_tcp;
    std::optional<bool> rtp_rtsp_tcp;
};

struct Media_capabilities
{
    Media_capabilities(std::string x_addr, Real_time_streaming_capabilities streaming_capabilities)
        : x_addr(std::move(x_addr)), streaming_capabilities(streaming_capabilities)
    {
    }
    // Requires tt:StreamingCapabilities.
    explicit Media_capabilities(const tt__MediaCapabilities& soap);
    tt__MediaCapabilities* to_soap(struct soap* soap) const;

    std::string x_addr;
    Real_time_streaming_capabilities streaming_capabilities;
};

struct Ptz_capabilities
{
    explicit Ptz_capabilities(std::string x_addr) : x_addr(std::move(x_addr)) {}
    explicit Ptz_capabilities(const tt__PTZCapabilities& soap);
    tt__PTZCapabilities* to_soap(struct soap* soap) const;

    std::string x_addr;
};

struct Device_io_capabilities
{
    Device_io_capabilities(std::string x_addr, std::int32_t video_sources, std::int32_t video_outputs,
                           std::int32_t audio_sources, std::int32_t audio_outputs, std::int32_t relay_outputs)
        : x_addr(std::move(x_addr)), video_sources(video_sources), video_outputs(video_outputs),
          audio_sources(audio_sources), audio_outputs(audio_outputs), relay_outputs(relay_outputs)
    {
    }
    explicit Device_io_capabilities(const tt__DeviceIOCapabilities& soap);
    tt__DeviceIOCapabilities* to_soap(struct soap* soap) const;

    std::string x_addr;
    std::int32_t video_sources;
    std::int32_t video_outputs;
    std::int32_t audio_sources;
    std::int32_t audio_outputs;
    std::int32_t relay_outputs;
};

// Parts held by their address alone (display, recording, search, replay,
// receiver, analytics device) are written with the schema defaults for the
// rest.
struct Capabilities_extension
{
    explicit Capabilities_extension(std::shared_ptr<Device_io_capabilities> device_io = nullptr)
        : device_io(std::move(device_io))
    {
    }
    explicit Capabilities_extension(const tt__CapabilitiesExtension& soap);
    tt__CapabilitiesExtension* to_soap(struct soap* soap) const;

    std::shared_ptr<Device_io_capabilities> device_io;
    std::optional<std::string> display;
    std::optional<std::string> recording;
    std::optional<std::string> search;
    std::optional<std::string> replay;
    std::optional<std::string> receiver;
    std::optional<std::string> analytics_device;
};

struct Capabilities
{
    Capabilities(std::optional<std::string> analytics, std::shared_ptr<Device_capabilities> device,
                 std::shared_ptr<Event_capabilities> events, std::optional<std::string> imaging,
                 std::shared_ptr<Media_capabilities> media, std::shared_ptr<Ptz_capabilities> ptz,
                 std::shared_ptr<Capabilities_extension> extension);
    explicit Capabilities(const tt__Capabilities& soap);

    // The parts that the value holds and one of the categories asks for (All
    // asks for every part and is the only one that asks for the extension);
    // no category gives an empty element.
    tt__Capabilities* to_soap(struct soap* soap, const std::vector<Capability_category>& categories) const;

    std::optional<std::string> analytics;
    std::shared_ptr<Device_capabilities> device;
    std::shared_ptr<Event_capabilities> events;
    std::optional<std::string> imaging;
    std::shared_ptr<Media_capabilities> media;
    std::shared_ptr<Ptz_capabilities> ptz;
    std::shared_ptr<Capabilities_extension> extension;
};

} // namespace keldo::ext::gsoap::onvif::data::tt
