// The URL property group: where a component connects or listens, as host
// (a choice of this machine's addresses, or a free override text, or the
// address of a chosen network interface), port and path.
#pragma once

#include "keldo/cmp/prop/network_interface_selection.h"
#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/exception.h"
#include "keldo/message_text.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::cmp
{
class Rpc_property_reclaimer;
namespace msg
{
class Rpc_call;
}
} // namespace keldo::cmp

namespace keldo::pb::controlmessages::v1
{
class RPCRequest;
}

namespace keldo::cmp::prop
{

#pragma GCC visibility push(default)
KELDO_LITERAL_EXCEPTION(Automatic_support_mismatch, Exception, "keldo::cmp::prop",
                        "Automatic property value support mismatch.");
#pragma GCC visibility pop

// Names the group among the shared property definitions.
struct Url
{
};

class Url_property_group
{
  public:
    using Network_interface = Network_interface_selection::Network_interface;

    // What clients show of one of the group's properties.
    struct Texts
    {
        Message_text display_name;
        Message_text description;
    };

    // The machine's interfaces as the system catalog lists them; the active
    // IPv4 addresses among them are the host choices. Network-interface
    // selection on, port 5000, automatic port support off, host, override
    // and path empty.
    explicit Url_property_group(std::vector<Network_interface> interfaces);

    // Owners change these before create_properties.
    void set_network_interface_enabled(bool enabled) { network_interface_enabled_ = enabled; }
    void set_port(std::uint32_t port) { port_ = port; }
    void set_path(std::string path) { path_ = std::move(path); }
    void set_port_automatic_support(bool on) { port_automatic_support_ = on; }
    void set_host(std::string host) { host_ = std::move(host); }
    // "Host", "Port" and "Path" with their descriptions; the override's
    // display name is the host's followed by " Override".
    Texts& host_texts() { return host_texts_; }
    Texts& port_texts() { return port_texts_; }
    Texts& path_texts() { return path_texts_; }

    // The port's value attributes. Automatic (true at first) counts only with
    // automatic support: the port value is then to be chosen by a property
    // container configurator. The configurator is the one that set the value.
    bool port_automatic() const { return port_automatic_; }
    void set_port_automatic(bool automatic) { port_automatic_ = automatic; }
    const std::optional<std::string>& port_configurator() const { return port_configurator_; }
    void set_port_configurator(std::optional<std::string> name) { port_configurator_ = std::move(name); }

    // In this order: "network_interface" (when enabled; a failure is logged
    // and the rest still declared), "host" and "host_override" (the override
    // alone, as "Host", when the machine has no active IPv4 address), "port",
    // "path". The port's value is marked "automatic" when automatic support
    // is on and the port is automatic.
    void create_properties(Property_owner& owner) const;

    // From a component's stored values: the host from "host", then from a
    // non-empty "host_override"; the port from "port" with its value
    // attributes "automatic" (with automatic support) and "configurator".
    // Path and interface are not stored values of the group. A port text that
    // is no decimal number, or one with a leading '-', throws
    // Bad_property_value_storage_string.
    void read_initial_values(const Property_id_to_value_map& values);

    // Whether the container has "host" or "host_override", "port", "path",
    // and "network_interface" when the group uses it.
    bool has_properties(const Property_access& properties) const;

    // Host: the address of the chosen interface; else the override; else,
    // when the override is empty, the chosen "host". Then port (a port whose
    // automatic support differs from the group's throws
    // Automatic_support_mismatch) with its value attributes, and path. A
    // missing property throws std::out_of_range.
    void read(const Property_access& properties);

    // The RPC "set" step of the group's ids ("network_interface", "host",
    // "host_override", "port", "path"): false for another id. Otherwise sets
    // the second argument on the component's property as the property
    // definition records do (a text that does not parse, or a value refused,
    // is reported through the call; a port whose value a configurator set
    // goes to that configurator through the reclaimer when there is one) and
    // takes the group's host, port or path from the properties again. A
    // missing property changes nothing.
    bool set_from_rpc(Property_access& properties, const keldo::pb::controlmessages::v1::RPCRequest& request,
                      const msg::Rpc_call& call, Rpc_property_reclaimer* reclaimer = nullptr);

    const Network_interface_selection& network_interface_selection() const
    {
        return network_interface_selection_;
    }
    const std::string& host() const { return host_; }
    std::uint32_t port() const { return port_; }
    const std::string& path() const { return path_; }
    // host, ":" port unless 0, "/" path unless empty; no scheme.
    std::string url_text() const;

  private:
    // The host part of read.
    void read_host(const Property_access& properties);

    Network_interface_selection network_interface_selection_;
    // (interface name, address) of every active IPv4 address.
    std::vector<std::pair<std::string, std::string>> host_choices_;
    bool network_interface_enabled_ = true;
    Texts host_texts_;
    std::string host_;
    Texts port_texts_;
    bool port_automatic_support_ = false;
    std::uint32_t port_ = 5000;
    bool port_automatic_ = true;
    std::optional<std::string> port_configurator_;
    Texts path_texts_;
    std::string path_;
};

} // namespace keldo::cmp::prop
