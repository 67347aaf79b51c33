// Discovered-device reports: the control message in which a discoverer hands
// a found device to device discovery, and the check by which device discovery
// decides whether a message reports at least one usable device.
#pragma once

#include "keldo/cmp/pb/property_definition.h"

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

class Property_access;

// True when the first event of the message is a DISCOVERED_DEVICE event
// carrying a device that names both a grabber type and a grabber name. Later
// events are not examined. The caller holds the message for reading.
bool has_discovered_device(const keldo::pb::controlmessages::v1::MessageBase& message);

// The number of devices in the first event when that event is a
// DISCOVERED_DEVICE event carrying its device list; otherwise 0.
int discovered_device_count(const keldo::pb::controlmessages::v1::MessageBase& message);

// Builds a property from each of the device's property definitions and hands
// the visitor its id and the property, in order, for example to fill a
// property container back from a report; the first definition that makes no
// property ends the walk with its exception.
void visit_discovered_device_definitions(
    const keldo::pb::controlmessages::v1::discovery::DiscoveredDeviceMessage& device,
    const pb::Property_definition_visitor& visitor);

// A new, empty device entry inside the message's DISCOVERED_DEVICE event. A
// message with exactly one event takes the device in that event (its type is
// left as it is); otherwise a new DISCOVERED_DEVICE event is appended. The
// message keeps ownership of the entry.
keldo::pb::controlmessages::v1::discovery::DiscoveredDeviceMessage*
add_discovered_device(keldo::pb::controlmessages::v1::MessageBase& message);

// Writes the device's properties into the entry: the value text of
// "instance_id" becomes GrabberName, every other property one entry of
// PropertyDefinitions whose DefaultValue is its current value. Secret values
// are written as they are: a component is created from them. Properties is
// left empty.
void write_device_properties(const Property_access& device,
                             keldo::pb::controlmessages::v1::discovery::DiscoveredDeviceMessage& entry);

// Appends one device to the message (add_discovered_device) and fills it.
void fill_discovered_device(std::string grabber_type, std::string device_id, std::string discoverer_id,
                            const std::string& display_info, const Property_access& device,
                            keldo::pb::controlmessages::v1::MessageBase& message);

// A new message holding exactly one DISCOVERED_DEVICE event with one device.
std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase>
make_discovered_device_message(std::string grabber_type, std::string device_id, std::string discoverer_id,
                               const std::string& display_info, const Property_access& device);

// A new message holding one DISCOVERED_DEVICE event with one device that
// names no grabber type and no grabber name (both present and empty), so that
// device discovery keeps it to itself: every property of the container,
// "instance_id" included, becomes one entry of PropertyDefinitions whose
// DefaultValue is its current value (secrets as they are); Properties is left
// empty.
std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase>
make_untyped_discovered_device_message(std::string device_id, std::string discoverer_id,
                                       std::string display_info, const Property_access& device);

} // namespace keldo::cmp
