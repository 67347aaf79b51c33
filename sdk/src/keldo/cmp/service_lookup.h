// Read-only queries over what a system tells its clients: a service in the
// service tree of a discovered system, and the data sources of an output
// catalog.
#pragma once

#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"
#include "keldo/pb/controlmessages/v1/Service.pb.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace keldo::cmp
{

// "keldo:service/control" and "keldo:service/events".
const std::string& control_service_urn();
const std::string& events_service_urn();

// The first service with the URN, depth first with a service's nested
// services searched before the service itself; null when none has it.
const ::keldo::pb::controlmessages::v1::Service* find_service_by_urn(
    const google::protobuf::RepeatedPtrField<::keldo::pb::controlmessages::v1::Service>& services,
    const std::string& urn);

// Any message with a services list (a discovered system, a service).
template <typename With_services>
const ::keldo::pb::controlmessages::v1::Service* find_service_by_urn(const With_services& message,
                                                                     const std::string& urn)
{
    return find_service_by_urn(message.services(), urn);
}

// A url, the control URN exactly, and the protocol P_ZMQ_REP.
bool is_control_service(const ::keldo::pb::controlmessages::v1::Service& service);

// 0 for the pipe "keldo:/pipe", 2 for a recording location ("keldo:/location"
// and more), 1 (network) otherwise.
int output_kind(const ::keldo::pb::controlmessages::v1::OutputCatalogEntry& entry);

// An option "network_behavior" of "Publish_subscribe_fast" or "Publish_subscribe_slow".
bool is_publish_subscribe_output(const ::keldo::pb::controlmessages::v1::OutputCatalogEntry& entry);

// One data source that an output catalog offers.
struct Catalog_source
{
    const ::keldo::pb::controlmessages::v1::OutputCatalogEntry* entry = nullptr;
    std::string url;
    std::string name;
    // The grabber's name, or the entry's "filename_stem" for an entry without grabbers.
    std::string source_name;
    std::string source_type;
    // Sorted as texts, each once, joined with ",".
    std::string stream_indices;
    std::uint32_t distance = 0;
    int kind = 0;
};

// The sources of the outgoing entries of the wanted kinds (network entries
// only when they publish): one per grabber with a name and a type, or one
// for the entry itself when it has none.
std::vector<Catalog_source>
sensor_sources_from_catalog(const ::keldo::pb::controlmessages::v1::OutputCatalog& catalog,
                            const std::set<int>& kinds);

} // namespace keldo::cmp
