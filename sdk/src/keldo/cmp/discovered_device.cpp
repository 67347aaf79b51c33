#include "keldo/cmp/discovered_device.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

namespace keldo::cmp
{

bool has_discovered_device(const keldo::pb::controlmessages::v1::MessageBase& message)
{
    namespace events = keldo::pb::controlmessages::v1::events;
    if (message.events_size() == 0)
        return false;
    const events::EventBase& event = message.events(0);
    if (event.type() != events::DISCOVERED_DEVICE || !event.has_discovereddeviceevent())
        return false;
    for (const auto& device : event.discovereddeviceevent().devices())
    {
        if (!device.grabbertype().empty() && !device.grabbername().empty())
            return true;
    }
    return false;
}

} // namespace keldo::cmp
