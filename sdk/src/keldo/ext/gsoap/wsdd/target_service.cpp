/*
 * Builds the descriptions of target services and indexes them by endpoint reference address, so
 * that a lookup by address gives the service or null.
 */
#include "keldo/ext/gsoap/wsdd/target_service.h"

#include "keldo/exception.h"

#include <utility>

namespace keldo::ext::gsoap::wsdd
{

const std::string& onvif_device_type()
{
    // Built once on first use and kept until the program ends, so the reference stays valid for
    // callers.
    static const std::string type = "tdn:NetworkVideoTransmitter";
    return type;
}

std::optional<std::string> joined(const std::vector<std::string>& items)
{
    if (items.empty())
        return std::nullopt;
    // The first item goes in without a blank: "a" and "b" give "a b". A list with one empty item
    // gives an empty text, not an absent one.
    std::string text = items.front();
    for (std::size_t i = 1; i < items.size(); ++i)
        text += ' ' + items[i];
    return text;
}

Target_service make_target_service(std::string endpoint_reference_address,
                                   const std::vector<std::string>& scopes,
                                   const std::vector<std::string>& x_addrs)
{
    Target_service service;
    service.endpoint_reference_address = std::move(endpoint_reference_address);
    service.types = onvif_device_type();
    service.scopes = joined(scopes);
    service.x_addrs = joined(x_addrs);
    service.metadata_version = 1;
    return service;
}

Wsdd_server_configuration::Wsdd_server_configuration(std::vector<Target_service> services)
{
    for (auto& service : services)
    {
        // The key is a copy, so the stored service keeps its own address when it is moved into the
        // map.
        std::string address = service.endpoint_reference_address;
        if (!services_.emplace(std::move(address), std::move(service)).second)
            throw keldo::cntr::Map_insertion_failure();
    }
}

const Target_service* Wsdd_server_configuration::find(const std::string& address) const
{
    const auto found = services_.find(address);
    // The pointer leads into the map and is valid only while this configuration exists and is not
    // assigned to.
    return found == services_.end() ? nullptr : &found->second;
}

} // namespace keldo::ext::gsoap::wsdd
