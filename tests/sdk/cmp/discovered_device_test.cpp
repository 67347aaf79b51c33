#include "keldo/cmp/discovered_device.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

namespace pbc = keldo::pb::controlmessages::v1;
namespace events = pbc::events;

using Device = std::pair<std::string, std::string>; // grabber type, grabber name

events::EventBase& add_device_event(pbc::MessageBase& message, events::EventType type, bool with_body,
                                    const std::vector<Device>& devices)
{
    events::EventBase& event = *message.add_events();
    event.set_type(type);
    if (with_body)
    {
        auto* body = event.mutable_discovereddeviceevent();
        for (const auto& [grabber_type, grabber_name] : devices)
        {
            auto* device = body->add_devices();
            device->set_grabbertype(grabber_type);
            device->set_grabbername(grabber_name);
        }
    }
    return event;
}

TEST(Has_discovered_device, FirstEventDecides)
{
    pbc::MessageBase empty;
    EXPECT_FALSE(keldo::cmp::has_discovered_device(empty));

    pbc::MessageBase complete;
    add_device_event(complete, events::DISCOVERED_DEVICE, true, {{"camera", "Front"}});
    EXPECT_TRUE(keldo::cmp::has_discovered_device(complete));

    pbc::MessageBase log_first;
    add_device_event(log_first, events::LOG_MESSAGE, false, {});
    add_device_event(log_first, events::DISCOVERED_DEVICE, true, {{"camera", "Front"}});
    EXPECT_FALSE(keldo::cmp::has_discovered_device(log_first));
}

TEST(Has_discovered_device, TypeAndBodyMustAgree)
{
    pbc::MessageBase without_body;
    add_device_event(without_body, events::DISCOVERED_DEVICE, false, {});
    EXPECT_FALSE(keldo::cmp::has_discovered_device(without_body));

    pbc::MessageBase other_type;
    add_device_event(other_type, events::LOG_MESSAGE, true, {{"camera", "Front"}});
    EXPECT_FALSE(keldo::cmp::has_discovered_device(other_type));
}

TEST(Has_discovered_device, NeedsOneDeviceWithBothTexts)
{
    const struct
    {
        std::vector<Device> devices;
        bool expected;
    } cases[] = {
        {{}, false},
        {{{"camera", ""}}, false},
        {{{"", "Front"}}, false},
        {{{"camera", ""}, {"", "Rear"}}, false},
        {{{"camera", ""}, {"gps", "Receiver"}}, true},
    };
    for (const auto& c : cases)
    {
        pbc::MessageBase message;
        add_device_event(message, events::DISCOVERED_DEVICE, true, c.devices);
        EXPECT_EQ(keldo::cmp::has_discovered_device(message), c.expected) << c.devices.size();
    }
}

} // namespace
