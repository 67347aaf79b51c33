// The descriptions of a system's network services that clients receive: the
// announcement of a system with its control and events services, and the
// secure-shell and web builder entries. Every service has a URN that begins
// "keldo:service/".
#pragma once

#include <cstdint>
#include <string>

namespace keldo::pb::controlmessages::v1
{
class Service;
namespace discovery
{
class DiscoveredSystemMessage;
}
} // namespace keldo::pb::controlmessages::v1

namespace keldo::cmp
{

// The announcement of a system version (a value of the system version
// table) with its control endpoint and GUID: the control and events services.
// A control host "*" is announced as the local host name; a failing host-name
// query throws boost::system::system_error.
keldo::pb::controlmessages::v1::discovery::DiscoveredSystemMessage
make_discovered_system(const std::string& control_url, std::int32_t system_version, const std::string& guid);

// The control endpoint with its port plus one. Without a usable port the
// conversion error is written to standard output and the result is empty.
std::string events_url(const std::string& control_url);

// The SVG icon of a system version; empty for unknown versions.
const std::string& system_icon(std::int32_t system_version);

// Fill the entry only when the URL's scheme is exactly "ssh" (resp. "http");
// otherwise the entry is left untouched. With replace_wildcard_host, a host
// "*" becomes the local host name.
void set_ssh_service(keldo::pb::controlmessages::v1::Service& service, const std::string& url);
void set_webbuilder_service(keldo::pb::controlmessages::v1::Service& service, std::string url,
                            bool replace_wildcard_host);
// The edit page: the web builder's URL followed by a template that clients fill.
void set_webbuilder_edit_service(keldo::pb::controlmessages::v1::Service& service, std::string url,
                                 bool replace_wildcard_host);

// Adds the web builder entry with its edit page nested in it, for an "http" URL only.
void add_webbuilder_services(keldo::pb::controlmessages::v1::discovery::DiscoveredSystemMessage& system,
                             const std::string& url, bool replace_wildcard_host);

} // namespace keldo::cmp
