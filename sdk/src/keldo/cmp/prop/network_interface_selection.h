// The network-interface part of the URL group: the property
// "network_interface" that offers "select" and this machine's interfaces by
// name, and the interface address that a choice stands for.
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::cmp::prop
{

// "network_interface"
const std::string& network_interface_property_id();

class Network_interface_selection
{
  public:
    using Network_interface = keldo::pb::controlmessages::v1::NetworkInterface;
    // The interface name and the IPv4 address taken from it.
    using Selection = std::pair<std::string, std::string>;

    // The machine's interfaces as the system catalog lists them; nothing selected.
    explicit Network_interface_selection(std::vector<Network_interface> interfaces);

    const std::vector<Network_interface>& interfaces() const { return interfaces_; }
    const std::optional<Selection>& selected() const { return selected_; }

    // "network_interface" with the default "select" and one choice per named
    // interface that has an IPv4 address (active or not), shown with the
    // address that choosing it gives: its last one. One choice per name, so
    // that an interface of several addresses cannot make the list refuse a
    // repeated value.
    void create_properties(Property_owner& owner) const;

    // Selects the last IPv4 address of the interface that the property
    // names; "select", an empty text or an unknown name selects nothing. A
    // missing property throws std::out_of_range, a value of another type
    // std::bad_variant_access.
    void read(const Property_access& properties);

    // Whether the container has "network_interface".
    static bool present(const Property_access& properties);

    // The last IPv4 address of the interface of that name; empty when it has none.
    std::string address_of(const std::string& name) const;

  private:
    std::vector<Network_interface> interfaces_;
    std::optional<Selection> selected_;
};

} // namespace keldo::cmp::prop
