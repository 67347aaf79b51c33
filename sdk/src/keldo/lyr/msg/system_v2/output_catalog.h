// The output catalog of a running pipeline: where clients can reach what it
// produces (remotely callable components, network writers and readers,
// recording writers, the pipeline's own pipes) and, for each outgoing place,
// the grabbers that feed it.
#pragma once

#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"
#include "keldo/sch/scheduler_data.h"

#include <cstddef>
#include <string>

namespace keldo::cmp
{
class Component;
}

namespace keldo::lyr::msg::system_v2
{

// Appends one entry per place, in the graph's vertex order. A component that
// lacks a property its kind needs, or a behaviour text that names no
// behaviour, throws; the entries appended before stay. A failing host-name
// query throws std::system_error before any entry is made.
void build_output_catalog(const sch::Scheduler_data& data, pb::controlmessages::v1::OutputCatalog& catalog);

pb::controlmessages::v1::OutputCatalogEntry&
add_catalog_entry(pb::controlmessages::v1::OutputCatalog& catalog);
void add_grabber(pb::controlmessages::v1::OutputCatalogEntry& entry, const cmp::Component& component,
                 std::size_t distance);
// The components with a "branch" property from which the vertex can be
// reached, each at its smallest number of connections to it.
void add_feeding_grabbers(const sch::Scheduler_data& data, std::size_t vertex,
                          pb::controlmessages::v1::OutputCatalogEntry& entry);
// "keldo:/location/" and the absolute recording folder: the connected
// Recording Location's when there is one, else the writer's own.
std::string recording_location_url(const sch::Scheduler_data& data, const cmp::Component& writer,
                                   const std::string& instance_id);

} // namespace keldo::lyr::msg::system_v2
