/*
 * Fills protobuf messages that describe a system and its network services from plain URLs. The
 * announcement derives its events endpoint from the control URL, while the web builder entry
 * carries its edit page as a nested service. The setters check the URL's scheme before they write
 * a field, so a caller that appends entries has to check it first. No state is kept between calls.
 */
#include "keldo/cmp/system_services.h"

#include "keldo/log/log_stream.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Service.pb.h"
#include "keldo/system_type.h"
#include "keldo/util/uri_parser.h"

#include <boost/asio/ip/host_name.hpp>

#include <iostream>
#include <stdexcept>

namespace keldo::cmp
{

namespace pbc = keldo::pb::controlmessages::v1;

namespace
{

// The braces stay literal in the URL that is sent; nothing here substitutes them.
const char* const edit_page_template = "?action=edit&id={id}&type={type}";

// The URL with the first "*" replaced by the local host name when asked and
// the host is exactly "*".
std::string with_host_replaced(std::string url, const util::Uri_parser& uri, bool replace_wildcard_host)
{
    if (replace_wildcard_host && uri.host() == "*")
    {
        const auto star = url.find('*');
        if (star != std::string::npos)
            url.replace(star, 1, boost::asio::ip::host_name());
    }
    return url;
}

} // namespace

pbc::discovery::DiscoveredSystemMessage
make_discovered_system(const std::string& control_url, std::int32_t system_version, const std::string& guid)
{
    using System = pbc::discovery::DiscoveredSystemMessage;
    const auto version = static_cast<System_version>(system_version);
    System system;
    // Every value other than System_v1_brisk_beacon is announced as SystemV2, even one the switch
    // below does not list.
    system.set_system(version == System_version::System_v1_brisk_beacon ? System::SystemV1
                                                                        : System::SystemV2);
    switch (version)
    {
    case System_version::System_v2_calm_cedar:
        system.set_system_version(1);
        break;
    case System_version::System_v2_dusty_delta:
        system.set_system_version(2);
        break;
    case System_version::System_v2_unknown:
        system.set_system_version(0);
        break;
    // Here system_version stays unset, unlike System_v2_unknown, which sets it to 0 explicitly.
    default:
        break;
    }
    const util::Uri_parser uri(control_url);
    const std::string host = uri.host();
    // Only this field resolves "*"; the service URLs below keep the host as given.
    system.set_hostname(host == "*" ? boost::asio::ip::host_name() : host);
    system.set_svg_icon(system_icon(system_version));
    if (!guid.empty())
        system.set_guid(guid);

    pbc::Service* control = system.add_services();
    control->set_url(control_url);
    control->set_urn("keldo:service/control");
    control->set_protocol(pbc::Service::P_ZMQ_REP);

    pbc::Service* events = system.add_services();
    // If the port cannot be converted, this entry is still added, with an empty URL.
    events->set_url(events_url(control_url));
    events->set_urn("keldo:service/events");
    events->set_protocol(pbc::Service::P_ZMQ_PUB);
    return system;
}

std::string events_url(const std::string& control_url)
{
    const util::Uri_parser uri(control_url);
    long long port = 0;
    try
    {
        // An empty or non-numeric port makes stoi throw, as does one beyond int. The wider type of
        // port keeps the addition below from overflowing at the largest int.
        port = std::stoi(uri.port());
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
        return std::string();
    }
    return uri.scheme() + "://" + uri.host() + ":" + std::to_string(port + 1);
}

void set_ssh_service(pbc::Service& service, const std::string& url)
{
    if (util::Uri_parser(url).scheme() != "ssh")
        return;
    service.set_protocol(pbc::Service::P_SSH);
    service.set_urn("keldo:service/ssh");
    service.set_url(url);
}

void set_webbuilder_service(pbc::Service& service, std::string url, bool replace_wildcard_host)
{
    const util::Uri_parser uri(url);
    if (uri.scheme() != "http")
        return;
    service.set_protocol(pbc::Service::P_HTTP_GET);
    service.set_urn("keldo:service/webbuilder");
    service.set_url(with_host_replaced(std::move(url), uri, replace_wildcard_host));
}

void set_webbuilder_edit_service(pbc::Service& service, std::string url, bool replace_wildcard_host)
{
    const util::Uri_parser uri(url);
    if (uri.scheme() != "http")
        return;
    service.set_protocol(pbc::Service::P_HTTP_GET);
    service.set_urn("keldo:service/webbuilder/edit");
    service.set_url(with_host_replaced(std::move(url), uri, replace_wildcard_host) + edit_page_template);
}

void add_webbuilder_services(pbc::discovery::DiscoveredSystemMessage& system, const std::string& url,
                             bool replace_wildcard_host)
{
    // Checked before add_services, because the setters would leave an already appended entry blank
    // for another scheme.
    if (util::Uri_parser(url).scheme() != "http")
        return;
    pbc::Service* webbuilder = system.add_services();
    set_webbuilder_service(*webbuilder, url, replace_wildcard_host);
    set_webbuilder_edit_service(*webbuilder->add_services(), url, replace_wildcard_host);
}

} // namespace keldo::cmp
