// The check by which device discovery decides whether a control message
// reports at least one usable device.
#pragma once

namespace keldo::pb::controlmessages::v1
{
class MessageBase;
}

namespace keldo::cmp
{

// True when the first event of the message is a DISCOVERED_DEVICE event
// carrying a device that names both a grabber type and a grabber name. Later
// events are not examined. The caller holds the message for reading.
bool has_discovered_device(const keldo::pb::controlmessages::v1::MessageBase& message);

} // namespace keldo::cmp
