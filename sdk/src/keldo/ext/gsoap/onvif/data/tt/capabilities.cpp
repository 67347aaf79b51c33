#include "keldo/ext/gsoap/onvif/data/tt/capabilities.h"

#include "keldo/ext/gsoap/onvif/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/data/soap_values.h"

#include <algorithm>

namespace keldo::ext::gsoap::onvif::data::tt
{

namespace
{
template <typename S> std::optional<std::string> x_addr_of(const S* part)
{
    return part ? std::optional<std::string>(part->XAddr) : std::nullopt;
}

// A part held by its address alone: the address, everything else default.
template <typename S>
S* x_addr_part(struct soap* soap, const std::optional<std::string>& x_addr, S* (*make)(struct soap*, int))
{
    if (!x_addr)
        return nullptr;
    S* part = make(soap, -1);
    part->XAddr = *x_addr;
    return part;
}
} // namespace

Io_capabilities::Io_capabilities(const tt__IOCapabilities& soap)
    : input_connectors(optional_from_soap(soap.InputConnectors)),
      relay_outputs(optional_from_soap(soap.RelayOutputs))
{
}

tt__IOCapabilities* Io_capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__IOCapabilities(soap);
    r->InputConnectors = optional_to_soap(soap, input_connectors);
    r->RelayOutputs = optional_to_soap(soap, relay_outputs);
    return r;
}

Device_capabilities::Device_capabilities(const tt__DeviceCapabilities& soap)
    : x_addr(soap.XAddr), io(shared_from_soap<Io_capabilities>(soap.IO))
{
}

tt__DeviceCapabilities* Device_capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__DeviceCapabilities(soap);
    r->XAddr = x_addr;
    r->IO = shared_to_soap(soap, io);
    return r;
}

Event_capabilities::Event_capabilities(const tt__EventCapabilities& soap)
    : x_addr(soap.XAddr), ws_subscription_policy_support(soap.WSSubscriptionPolicySupport),
      ws_pull_point_support(soap.WSPullPointSupport),
      ws_pausable_subscription_manager_interface_support(soap.WSPausableSubscriptionManagerInterfaceSupport)
{
}

tt__EventCapabilities* Event_capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__EventCapabilities(soap);
    r->XAddr = x_addr;
    r->WSSubscriptionPolicySupport = ws_subscription_policy_support;
    r->WSPullPointSupport = ws_pull_point_support;
    r->WSPausableSubscriptionManagerInterfaceSupport = ws_pausable_subscription_manager_interface_support;
    return r;
}

Media_capabilities::Media_capabilities(const tt__MediaCapabilities& soap) : x_addr(soap.XAddr)
{
    const auto& s = required(soap.StreamingCapabilities, "tt:MediaCapabilities", "tt:StreamingCapabilities",
                             "tt:RealTimeStreamingCapabilities");
    streaming_capabilities = {optional_from_soap(s.RTPMulticast), optional_from_soap(s.RTP_USCORETCP),
                              optional_from_soap(s.RTP_USCORERTSP_USCORETCP)};
}

tt__MediaCapabilities* Media_capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__MediaCapabilities(soap);
    r->XAddr = x_addr;
    auto* s = soap_new_tt__RealTimeStreamingCapabilities(soap);
    s->RTPMulticast = optional_to_soap(soap, streaming_capabilities.rtp_multicast);
    s->RTP_USCORETCP = optional_to_soap(soap, streaming_capabilities.rtp_tcp);
    s->RTP_USCORERTSP_USCORETCP = optional_to_soap(soap, streaming_capabilities.rtp_rtsp_tcp);
    r->StreamingCapabilities = s;
    return r;
}

Ptz_capabilities::Ptz_capabilities(const tt__PTZCapabilities& soap) : x_addr(soap.XAddr) {}

tt__PTZCapabilities* Ptz_capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__PTZCapabilities(soap);
    r->XAddr = x_addr;
    return r;
}

Device_io_capabilities::Device_io_capabilities(const tt__DeviceIOCapabilities& soap)
    : x_addr(soap.XAddr), video_sources(soap.VideoSources), video_outputs(soap.VideoOutputs),
      audio_sources(soap.AudioSources), audio_outputs(soap.AudioOutputs), relay_outputs(soap.RelayOutputs)
{
}

tt__DeviceIOCapabilities* Device_io_capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__DeviceIOCapabilities(soap);
    r->XAddr = x_addr;
    r->VideoSources = video_sources;
    r->VideoOutputs = video_outputs;
    r->AudioSources = audio_sources;
    r->AudioOutputs = audio_outputs;
    r->RelayOutputs = relay_outputs;
    return r;
}

Capabilities_extension::Capabilities_extension(const tt__CapabilitiesExtension& soap)
    : device_io(shared_from_soap<Device_io_capabilities>(soap.DeviceIO)), display(x_addr_of(soap.Display)),
      recording(x_addr_of(soap.Recording)), search(x_addr_of(soap.Search)), replay(x_addr_of(soap.Replay)),
      receiver(x_addr_of(soap.Receiver)), analytics_device(x_addr_of(soap.AnalyticsDevice))
{
}

tt__CapabilitiesExtension* Capabilities_extension::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__CapabilitiesExtension(soap);
    r->DeviceIO = shared_to_soap(soap, device_io);
    r->Display = x_addr_part(soap, display, &soap_new_tt__DisplayCapabilities);
    r->Recording = x_addr_part(soap, recording, &soap_new_tt__RecordingCapabilities);
    r->Search = x_addr_part(soap, search, &soap_new_tt__SearchCapabilities);
    r->Replay = x_addr_part(soap, replay, &soap_new_tt__ReplayCapabilities);
    r->Receiver = x_addr_part(soap, receiver, &soap_new_tt__ReceiverCapabilities);
    r->AnalyticsDevice = x_addr_part(soap, analytics_device, &soap_new_tt__AnalyticsDeviceCapabilities);
    return r;
}

Capabilities::Capabilities(std::optional<std::string> analytics, std::shared_ptr<Device_capabilities> device,
                           std::shared_ptr<Event_capabilities> events, std::optional<std::string> imaging,
                           std::shared_ptr<Media_capabilities> media, std::shared_ptr<Ptz_capabilities> ptz,
                           std::shared_ptr<Capabilities_extension> extension)
    : analytics(std::move(analytics)), device(std::move(device)), events(std::move(events)),
      imaging(std::move(imaging)), media(std::move(media)), ptz(std::move(ptz)),
      extension(std::move(extension))
{
}

Capabilities::Capabilities(const tt__Capabilities& soap)
    : analytics(x_addr_of(soap.Analytics)), device(shared_from_soap<Device_capabilities>(soap.Device)),
      events(shared_from_soap<Event_capabilities>(soap.Events)), imaging(x_addr_of(soap.Imaging)),
      media(shared_from_soap<Media_capabilities>(soap.Media)),
      ptz(shared_from_soap<Ptz_capabilities>(soap.PTZ)),
      extension(shared_from_soap<Capabilities_extension>(soap.Extension))
{
}

tt__Capabilities* Capabilities::to_soap(struct soap* soap,
                                        const std::vector<Capability_category>& categories) const
{
    const auto asks = [&categories](Capability_category category)
    {
        return std::find_if(categories.begin(), categories.end(),
                            [category](Capability_category c)
                            { return c == Capability_category::all || c == category; }) != categories.end();
    };
    auto* r = soap_new_tt__Capabilities(soap);
    if (asks(Capability_category::analytics))
        r->Analytics = x_addr_part(soap, analytics, &soap_new_tt__AnalyticsCapabilities);
    if (asks(Capability_category::device))
        r->Device = shared_to_soap(soap, device);
    if (asks(Capability_category::events))
        r->Events = shared_to_soap(soap, events);
    if (asks(Capability_category::imaging))
        r->Imaging = x_addr_part(soap, imaging, &soap_new_tt__ImagingCapabilities);
    if (asks(Capability_category::media))
        r->Media = shared_to_soap(soap, media);
    if (asks(Capability_category::ptz))
        r->PTZ = shared_to_soap(soap, ptz);
    if (std::find(categories.begin(), categories.end(), Capability_category::all) != categories.end())
        r->Extension = shared_to_soap(soap, extension);
    return r;
}

} // namespace keldo::ext::gsoap::onvif::data::tt
