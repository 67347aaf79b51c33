#include "keldo/cmp/discovered_device.h"

#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <utility>

namespace keldo::cmp
{

namespace proto = keldo::pb::controlmessages::v1;
namespace events = proto::events;

bool has_discovered_device(const proto::MessageBase& message)
{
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

int discovered_device_count(const proto::MessageBase& message)
{
    if (message.events_size() == 0)
        return 0;
    const events::EventBase& event = message.events(0);
    if (event.type() != events::DISCOVERED_DEVICE || !event.has_discovereddeviceevent())
        return 0;
    return event.discovereddeviceevent().devices_size();
}

void visit_discovered_device_definitions(const proto::discovery::DiscoveredDeviceMessage& device,
                                         const pb::Property_definition_visitor& visitor)
{
    pb::visit_property_definitions(device.propertydefinitions(), visitor);
}

proto::discovery::DiscoveredDeviceMessage* add_discovered_device(proto::MessageBase& message)
{
    events::EventBase* event = nullptr;
    if (message.events_size() == 1)
    {
        event = message.mutable_events(0);
    }
    else
    {
        // add_events allocates on the message's arena when it has one.
        event = message.add_events();
        event->set_type(events::DISCOVERED_DEVICE);
    }
    return event->mutable_discovereddeviceevent()->add_devices();
}

void write_device_properties(const Property_access& device, proto::discovery::DiscoveredDeviceMessage& entry)
{
    for (const auto& id : device.get_property_ids())
    {
        const auto property = device.get_property(id);
        if (id == "instance_id")
        {
            const auto values = property->get_values();
            if (!values.empty())
                entry.set_grabbername(property_value_to_string(values.front()));
            continue;
        }
        pb::to_property_definition(id, *property, *entry.add_propertydefinitions(),
                                   pb::Secret_values::revealed);
    }
}

void fill_discovered_device(std::string grabber_type, std::string device_id, std::string discoverer_id,
                            const std::string& display_info, const Property_access& device,
                            proto::MessageBase& message)
{
    proto::discovery::DiscoveredDeviceMessage& entry = *add_discovered_device(message);
    entry.set_grabbertype(std::move(grabber_type));
    entry.set_deviceid(std::move(device_id));
    entry.set_discovererid(std::move(discoverer_id));
    entry.set_displayinfo(display_info);
    write_device_properties(device, entry);
}

std::shared_ptr<proto::MessageBase>
make_discovered_device_message(std::string grabber_type, std::string device_id, std::string discoverer_id,
                               const std::string& display_info, const Property_access& device)
{
    auto message = std::make_shared<proto::MessageBase>();
    fill_discovered_device(std::move(grabber_type), std::move(device_id), std::move(discoverer_id),
                           display_info, device, *message);
    return message;
}

std::shared_ptr<proto::MessageBase> make_untyped_discovered_device_message(std::string device_id,
                                                                         std::string discoverer_id,
                                                                         std::string display_info,
                                                                         const Property_access& device)
{
    auto message = std::make_shared<proto::MessageBase>();
    proto::discovery::DiscoveredDeviceMessage& entry = *add_discovered_device(*message);
    entry.set_grabbertype(std::string());
    entry.set_grabbername(std::string());
    entry.set_deviceid(std::move(device_id));
    entry.set_discovererid(std::move(discoverer_id));
    entry.set_displayinfo(std::move(display_info));
    for (const auto& id : device.get_property_ids())
        pb::to_property_definition(id, *device.get_property(id), *entry.add_propertydefinitions(),
                                   pb::Secret_values::revealed);
    return message;
}

} // namespace keldo::cmp
