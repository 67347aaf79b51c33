// The target services that a WS-Discovery target announces (Hello, Bye) and
// answers Probe and Resolve with, and the read-only configuration that holds
// them by endpoint reference address.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::wsdd
{

struct Target_service
{
    std::string endpoint_reference_address;
    // Qualified type names, scope URIs and transport addresses, each list
    // joined by one blank.
    std::optional<std::string> types;
    std::optional<std::string> scopes;
    std::optional<std::string> x_addrs;
    std::uint32_t metadata_version = 0;
};

// "tdn:NetworkVideoTransmitter".
const std::string& onvif_device_type();

// Joins the items with one blank; an empty list gives no text.
std::optional<std::string> joined(const std::vector<std::string>& items);

// An ONVIF video transmitter: types "tdn:NetworkVideoTransmitter", metadata
// version 1.
Target_service make_target_service(std::string endpoint_reference_address,
                                   const std::vector<std::string>& scopes,
                                   const std::vector<std::string>& x_addrs);

class Wsdd_server_configuration
{
  public:
    using Map = std::map<std::string, Target_service>;

    Wsdd_server_configuration() = default;
    // Each entry under its own address; an address given twice throws
    // keldo::cntr::Map_insertion_failure.
    explicit Wsdd_server_configuration(std::vector<Target_service> services);

    const Map& target_services() const { return services_; }
    bool empty() const { return services_.empty(); }
    // The entry under exactly this address (byte for byte), or null.
    const Target_service* find(const std::string& address) const;

  private:
    Map services_;
};

} // namespace keldo::ext::gsoap::wsdd

#pragma GCC visibility pop
