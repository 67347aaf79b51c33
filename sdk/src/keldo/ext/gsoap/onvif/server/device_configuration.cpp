/*
 * Builds the full configuration of an ONVIF server from its settings and linked cameras. The
 * top-level function first creates the relay outputs and the media profiles, then hands these
 * shared objects to the parts that need them: relays to the device and device I/O services,
 * profiles to the media and PTZ services. The interface name and MAC address come either from the
 * caller or from a search of the machine's interfaces by host address. Service addresses are all
 * derived from one base address, so the capabilities, the service list and the events address
 * agree.
 */
#include "keldo/ext/gsoap/onvif/server/device_configuration.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/net/network_interfaces.h"

#include <cstdio>
#include <limits>

namespace keldo::ext::gsoap::onvif::server
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;
namespace tds = keldo::ext::gsoap::onvif::data::tds;
namespace trt = keldo::ext::gsoap::onvif::data::trt;
namespace tmd = keldo::ext::gsoap::onvif::data::tmd;
namespace impl = keldo::ext::gsoap::onvif::service::impl;

// The header's extern declaration gives this constant external linkage. The first octet, 02, has
// the locally administered bit set, so the address lies outside the range that vendors assign.
const char* const fallback_mac_address = "02:00:00:00:00:01";

namespace
{
const char* const display_name = "ONVIF Server";
const char* const zero_mac = "00:00:00:00:00:00";
constexpr std::int64_t second = 1000000000;

// Narrows a container size to the 32-bit counts used in the capabilities. A size above 2147483647
// throws Bad_cast_to instead of wrapping to a negative count.
std::int32_t count32(std::size_t n)
{
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw keldo::Bad_cast_to();
    return static_cast<std::int32_t>(n);
}

// Writes the octets as lower-case hex pairs joined by colons: 2, 0, 0, 0, 0, 1 gives
// "02:00:00:00:00:01". An address without octets gives empty text, which valid_mac rejects.
std::string mac_text(const keldo::pb::controlmessages::v1::NetworkAddress& address)
{
    std::string text;
    for (int i = 0; i < address.mac_size(); ++i)
    {
        // The mask keeps the low eight bits, so two digits and the terminating zero always fit.
        char octet[8];
        std::snprintf(octet, sizeof octet, "%02x", static_cast<unsigned>(address.mac(i)) & 0xffu);
        text += (i ? ":" : "") + std::string(octet);
    }
    return text;
}

// Rejects only empty text and the all-zero address; neither length nor format is checked. The
// comparison with zero_mac relies on the exact form that mac_text produces.
bool valid_mac(const std::string& mac)
{
    return !mac.empty() && mac != zero_mac;
}

// The streaming flags of the tt media part and the trt capabilities.
constexpr bool rtp_multicast = false;
constexpr bool rtp_tcp = false;
constexpr bool rtp_rtsp_tcp = true;
} // namespace

// Computed anew on each call, so the result follows later changes to the cameras or the scope
// texts.
std::vector<std::string> Onvif_device_settings::scopes() const
{
    return impl::make_onvif_scopes(any_camera_has_ptz(cameras), manufacturer, scope_name, scope_location);
}

std::string service_base_address(const Onvif_device_settings& settings)
{
    return "http://" + settings.host + ":" + std::to_string(settings.port);
}
std::string device_service_address(const std::string& base)
{
    return base + "/onvif/Device";
}
std::string events_service_address(const std::string& base)
{
    return base + "/onvif/Events";
}
std::string media_service_address(const std::string& base)
{
    return base + "/onvif/Media";
}
std::string ptz_service_address(const std::string& base)
{
    return base + "/onvif/PTZ";
}
std::string device_io_service_address(const std::string& base)
{
    return base + "/onvif/DeviceIO";
}

// Works in two passes. The first looks for the interface that carries the host address and takes
// its name and MAC; the second runs only if that MAC is unusable and takes the first valid one
// from any interface. The name is not changed by the second pass, so name and MAC may then come
// from different interfaces.
std::pair<std::string, std::string>
find_network_interface_and_mac(const std::string& host,
                               const std::vector<keldo::pb::controlmessages::v1::NetworkInterface>& interfaces)
{
    std::string name = "unknown";
    std::string mac;
    bool found = false;
    // The host is compared as text with each IPv4 address, so a host name finds no match and
    // leaves the name "unknown".
    for (const auto& interface : interfaces)
    {
        for (const auto& address : interface.addresses())
            if (address.has_ip4() && address.ip4() == host)
            {
                name = interface.has_display_name() ? interface.display_name() : "unknown";
                mac = mac_text(address);
                found = true;
                break;
            }
        // The inner break leaves only the address loop; this one stops the interface loop, so the
        // first match wins.
        if (found)
            break;
    }
    if (!found)
        KELDO_LOG(Warning, std::string(display_name) + ": Could not find network interface.");
    // Reached with an empty MAC when nothing matched, and also when the matching interface has no
    // octets or only zeros, as a loopback interface may.
    if (!valid_mac(mac))
    {
        mac.clear();
        for (const auto& interface : interfaces)
        {
            for (const auto& address : interface.addresses())
                if (valid_mac(mac_text(address)))
                {
                    mac = mac_text(address);
                    break;
                }
            if (!mac.empty())
                break;
        }
        // The fallback guarantees that the returned MAC is not empty.
        if (mac.empty())
        {
            KELDO_LOG(Warning, std::string(display_name) + ": Could not find any valid MAC address.");
            mac = fallback_mac_address;
        }
    }
    KELDO_LOG(Debug, std::string(display_name) + ": Using MAC address " + mac + " on network interface " + name + ".");
    return {name, mac};
}

// Reads the machine's interfaces at each call, so the result can differ between calls when the
// network setup changes.
std::pair<std::string, std::string> find_network_interface_and_mac(const std::string& host)
{
    return find_network_interface_and_mac(host, keldo::net::list_network_interfaces());
}

// Merges the relay tokens of the settings with those of the cameras. The set drops duplicates:
// "r1" in the settings and "r1", "r2" on a camera give two outputs.
std::shared_ptr<conf::Relay_outputs_and_options> make_relay_outputs_and_options(const Onvif_device_settings& settings)
{
    std::set<std::string> tokens = settings.relay_output_tokens;
    for (const auto& camera : settings.cameras)
        tokens.insert(camera.relay_output_ids.begin(), camera.relay_output_ids.end());
    auto result = std::make_shared<conf::Relay_outputs_and_options>();
    for (const auto& token : tokens)
    {
        // Output and options are stored under the same token, so both maps have the same keys. As
        // the tokens come from a set, no emplace can meet an existing key.
        result->relay_outputs.emplace(
            token, std::make_shared<tt::Relay_output>(
                       token, tt::Relay_output_settings(tt::Relay_mode::bistable, second, tt::Relay_idle_state::open)));
        result->relay_output_options.emplace(
            token, std::make_shared<tmd::Relay_output_options>(std::vector<tt::Relay_mode>{tt::Relay_mode::bistable},
                                                               std::nullopt, std::nullopt, token));
    }
    return result;
}

// The relay outputs must not be null, since their count is read at once. The interface pair is the
// name followed by the MAC text.
impl::Device_service_configuration
make_device_service_configuration(const Onvif_device_settings& settings,
                                  std::shared_ptr<conf::Relay_outputs_and_options> relay_outputs,
                                  const std::pair<std::string, std::string>& interface_and_mac)
{
    const std::string base = service_base_address(settings);
    const std::int32_t cameras = count32(settings.cameras.size());
    // The count is taken from the merged relay map rather than the settings, so relays known only
    // through cameras are included. It is reported both in the device I/O capabilities and in
    // those of the device.
    const std::int32_t relays = count32(relay_outputs->relay_outputs.size());

    impl::Device_service_configuration c;
    auto device = std::make_shared<tt::Device_capabilities>(device_service_address(base),
                                                            std::make_shared<tt::Io_capabilities>(std::nullopt, relays));
    auto events = std::make_shared<tt::Event_capabilities>(events_service_address(base), false, false, false);
    auto media = std::make_shared<tt::Media_capabilities>(
        media_service_address(base), tt::Real_time_streaming_capabilities{rtp_multicast, rtp_tcp, rtp_rtsp_tcp});
    // Stays null when no camera has a PTZ component, so the capabilities then carry no PTZ part.
    auto ptz = any_camera_has_ptz(settings.cameras) ? std::make_shared<tt::Ptz_capabilities>(ptz_service_address(base))
                                                    : nullptr;
    auto extension = std::make_shared<tt::Capabilities_extension>(
        std::make_shared<tt::Device_io_capabilities>(device_io_service_address(base), cameras, 0, 0, 0, relays));
    c.capabilities = std::make_shared<tt::Capabilities>(std::nullopt, device, events, std::nullopt, media, ptz, extension);

    // Binds references into the caller's pair; the texts are not copied here.
    const auto& [interface_name, mac] = interface_and_mac;
    auto interface = std::make_shared<tt::Network_interface>(
        "network_interface_token", true, std::make_shared<tt::Network_interface_info>(interface_name, mac, 1500),
        std::make_shared<tt::Network_interface_link>(tt::Network_interface_connection_setting(true, 5000, tt::Duplex::full),
                                                     tt::Network_interface_connection_setting(true, 5000, tt::Duplex::full),
                                                     0),
        std::make_shared<tt::Ipv4_network_interface>(
            true, tt::Ipv4_configuration({}, nullptr, std::make_shared<tt::Prefixed_ipv4_address>(settings.host, 24),
                                         true)));
    // The map key is read from the object itself, so key and token cannot differ.
    c.network_interfaces.emplace(interface->token, interface);

    c.services = {
        tds::Service("http://www.onvif.org/ver10/device/wsdl", device_service_address(base), tt::Onvif_version(18, 12)),
        tds::Service("http://www.onvif.org/ver10/events/wsdl", events_service_address(base), tt::Onvif_version(18, 6)),
        tds::Service("http://www.onvif.org/ver10/media/wsdl", media_service_address(base), tt::Onvif_version(17, 6)),
        tds::Service("http://www.onvif.org/ver20/ptz/wsdl", ptz_service_address(base), tt::Onvif_version(17, 6)),
        tds::Service("http://www.onvif.org/ver10/deviceIO/wsdl", device_io_service_address(base),
                     tt::Onvif_version(17, 12)),
    };

    auto capabilities = std::make_shared<tds::Device_service_capabilities>();
    auto& n = capabilities->network;
    n.ip_filter = n.zero_configuration = n.ip_version6 = n.dyn_dns = n.dot11_configuration = false;
    n.dot1x_configurations = 0;
    n.hostname_from_dhcp = false;
    n.ntp = 0;
    n.dhcpv6 = false;
    auto& s = capabilities->security;
    s.tls1_0 = s.tls1_1 = s.tls1_2 = s.onboard_key_generation = s.access_policy_config = false;
    s.default_access_policy = s.dot1x = s.remote_user_handling = s.x509_token = s.saml_token = false;
    s.kerberos_token = s.http_digest = s.rel_token = false;
    // The only security flag that depends on the settings; the others are fixed to false above.
    s.username_token = settings.username_token;
    auto& y = capabilities->system;
    y.discovery_resolve = y.discovery_bye = y.remote_discovery = true;
    y.system_backup = y.system_logging = y.firmware_upgrade = y.http_firmware_upgrade = false;
    y.http_system_backup = y.http_system_logging = y.http_support_information = y.storage_configuration = false;
    c.device_service_capabilities = capabilities;

    auto information = std::make_shared<tds::Get_device_information_response>();
    information->manufacturer = settings.manufacturer;
    information->model = settings.model;
    information->firmware_version = "1.0";
    information->serial_number = settings.serial_number;
    information->hardware_id = settings.hardware_id;
    c.device_information = information;
    c.hostname_information = std::make_shared<tt::Hostname_information>(false, std::nullopt);
    // Scopes are added as fixed, in the order in which scopes() returns them.
    for (const auto& scope : settings.scopes())
        c.scopes.emplace_back(tt::Scope_definition::fixed, scope);
    // Moving is possible only here, after the relay count has been read through the pointer.
    c.relay_outputs_and_options = std::move(relay_outputs);
    return c;
}

// The relay outputs must not be null. The counts come from the same containers that fill the
// configuration, so two cameras, three relays and one input token are reported as 2, 3 and 1.
impl::Device_io_service_configuration
make_device_io_service_configuration(const Onvif_device_settings& settings,
                                     std::shared_ptr<conf::Relay_outputs_and_options> relay_outputs)
{
    impl::Device_io_service_configuration c;
    c.capabilities.video_sources = count32(settings.cameras.size());
    c.capabilities.relay_outputs = count32(relay_outputs->relay_outputs.size());
    c.capabilities.digital_inputs = count32(settings.digital_input_tokens.size());
    c.capabilities.digital_input_options = true;
    const tmd::Digital_input_configuration_options options({tt::Digital_idle_state::open});
    for (const auto& token : settings.digital_input_tokens)
    {
        // Tokens come from a set, so each input gets its own entry. The idle state must be one
        // that the options allow, and open is the only one they list.
        c.digital_inputs.emplace(token, std::make_shared<tt::Digital_input>(token, tt::Digital_idle_state::open));
        c.digital_input_configuration_options.emplace(token, options);
    }
    // The same options serve as the default and for each known token.
    c.default_digital_input_configuration_options = options;
    c.relay_outputs_and_options = std::move(relay_outputs);
    return c;
}

// The relay outputs and the profiles are each built once and shared, so a change made through one
// service's pointer is seen by the other service.
Onvif_server_configuration make_onvif_server_configuration(const Onvif_device_settings& settings,
                                                           const std::pair<std::string, std::string>& interface_and_mac)
{
    auto relay_outputs = make_relay_outputs_and_options(settings);
    auto profiles = make_profiles_and_configuration_entities(settings.cameras);
    Onvif_server_configuration c;
    // Copies the relay pointer, which is still needed for the device service below.
    c.device_io = make_device_io_service_configuration(settings, relay_outputs);
    c.ptz.profiles = profiles;
    c.ptz.nodes = make_ptz_nodes(settings.cameras);
    auto media = std::make_shared<trt::Capabilities>();
    // These flags use the same constants as the tt media capabilities, which keeps the two answers
    // consistent.
    media->streaming_capabilities.rtp_multicast = rtp_multicast;
    media->streaming_capabilities.rtp_tcp = rtp_tcp;
    media->streaming_capabilities.rtp_rtsp_tcp = rtp_rtsp_tcp;
    media->streaming_capabilities.no_rtsp_streaming = false;
    media->snapshot_uri = media->rotation = media->video_source_mode = media->osd = false;
    media->temporary_osd_text = media->exi_compression = false;
    c.media.capabilities = media;
    c.media.video_sources = make_video_sources(settings.cameras);
    c.media.stream_uris = make_stream_uris(settings.cameras);
    c.media.profiles = profiles;
    c.events_address = events_service_address(service_base_address(settings));
    // The last use of the relay pointer, so it can be moved; this step must stay after the device
    // I/O configuration.
    c.device = make_device_service_configuration(settings, std::move(relay_outputs), interface_and_mac);
    return c;
}

// Looks up the interface by settings.host, then builds as above. Passing the pair explicitly
// avoids the dependence on the machine's network.
Onvif_server_configuration make_onvif_server_configuration(const Onvif_device_settings& settings)
{
    return make_onvif_server_configuration(settings, find_network_interface_and_mac(settings.host));
}

} // namespace keldo::ext::gsoap::onvif::server
