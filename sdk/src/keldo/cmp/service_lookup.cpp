#include "keldo/cmp/service_lookup.h"

#include "keldo/util/resource_uri.h"

namespace keldo::cmp
{

namespace proto = ::keldo::pb::controlmessages::v1;

const std::string& control_service_urn()
{
    static const std::string urn = "keldo:service/control";
    return urn;
}

const std::string& events_service_urn()
{
    static const std::string urn = "keldo:service/events";
    return urn;
}

const proto::Service* find_service_by_urn(const google::protobuf::RepeatedPtrField<proto::Service>& services,
                                          const std::string& urn)
{
    for (const auto& service : services)
    {
        if (const auto* nested = find_service_by_urn(service.services(), urn))
            return nested;
        if (service.has_urn() && service.urn() == urn)
            return &service;
    }
    return nullptr;
}

bool is_control_service(const proto::Service& service)
{
    return service.has_url() && service.urn() == control_service_urn() && service.has_protocol() &&
           service.protocol() == proto::Service::P_ZMQ_REP;
}

int output_kind(const proto::OutputCatalogEntry& entry)
{
    if (entry.url() == util::pipe_uri())
        return 0;
    if (entry.url().rfind(util::location_uri(), 0) == 0)
        return 2;
    return 1;
}

bool is_publish_subscribe_output(const proto::OutputCatalogEntry& entry)
{
    for (const auto& option : entry.options())
        if (option.key() == "network_behavior" &&
            (option.value() == "Publish_subscribe_fast" || option.value() == "Publish_subscribe_slow"))
            return true;
    return false;
}

std::vector<Catalog_source> sensor_sources_from_catalog(const proto::OutputCatalog& catalog,
                                                        const std::set<int>& kinds)
{
    std::vector<Catalog_source> sources;
    for (const auto& entry : catalog.entries())
    {
        if (!entry.has_url() || !entry.has_name() || !entry.has_direction() ||
            entry.direction() != proto::OutputCatalogEntry::OUTGOING)
            continue;
        const int kind = output_kind(entry);
        if (kinds.count(kind) == 0 || (kind == 1 && !is_publish_subscribe_output(entry)))
            continue;
        bool any = false;
        for (const auto& grabber : entry.grabbers())
        {
            if (!grabber.has_name() || !grabber.has_type())
                continue;
            const std::set<std::string> indices(grabber.streamindices().begin(),
                                                grabber.streamindices().end());
            std::string joined;
            for (const auto& index : indices)
                joined += (joined.empty() ? "" : ",") + index;
            sources.push_back({&entry, entry.url(), entry.name(), grabber.name(), grabber.type(), joined,
                               grabber.has_distancetoentry() ? grabber.distancetoentry() : 0u, kind});
            any = true;
        }
        if (!any)
        {
            std::string stem;
            for (const auto& option : entry.options())
            {
                if (option.key() == "filename_stem")
                {
                    stem = option.value();
                    break;
                }
            }
            sources.push_back({&entry, entry.url(), entry.name(), stem, {}, {}, 0u, kind});
        }
    }
    return sources;
}

} // namespace keldo::cmp
