// The media profiles that the ONVIF extension's discoverer reports, as the
// discoverers that derive components from them read them in their
// rediscovery: one entry per profile, named after its host and profile.
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/res/discoverer.h"

#include <functional>
#include <memory>
#include <string>

namespace keldo::pb::controlmessages::v1
{
class MessageBase;
namespace discovery
{
class DiscoveredDeviceMessage;
}
} // namespace keldo::pb::controlmessages::v1

namespace keldo::cmp
{

// "keldo::xtn::onvif::Onvif_extension_discoverer"
const std::string& onvif_extension_discoverer_id();

// One profile: its entry, its property definitions as properties in a
// container (the source of what a derived entry copies), and the entry name
// "<host name> - <profile name>", the host name being "Unkown hostname" when
// "hostname" is missing or empty.
using Onvif_profile_visitor =
    std::function<void(const keldo::pb::controlmessages::v1::discovery::DiscoveredDeviceMessage& entry,
                       Property_access& source, const std::string& entry_name)>;

// Visits, in order, the entries of the ONVIF extension's discoverer in the
// first event of the message when it is a DISCOVERED_DEVICE event with a
// device list; other entries, events and messages give nothing. The
// message's shared lock is held throughout, visits included. A definition
// that makes no property, an entry without "onvif_profile_name" (the
// required-value error) or a host or profile name that is no text
// (std::bad_variant_access) ends the walk with its exception.
void for_each_onvif_profile_entry(const res::Discoverer::Device_message& devices,
                                  const Onvif_profile_visitor& visit);

// Hands the message to the collector behind its own lock; an empty collector
// throws std::bad_function_call.
void report_discovered_device(const res::Discoverer::Collector& collector,
                              std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase> message);

} // namespace keldo::cmp
