// What one discovery of a discoverer reports: every device in order, the
// number of events in each report, and a device's property definition.
#pragma once

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/res/discoverer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace keldo::test
{

using Discovered_device = keldo::pb::controlmessages::v1::discovery::DiscoveredDeviceMessage;
using Device_definition = std::decay_t<decltype(std::declval<Discovered_device>().propertydefinitions(0))>;

struct Discovery
{
    std::vector<Discovered_device> devices;
    std::vector<int> events_per_report;
};

inline Discovery discovery_of(res::Discoverer& discoverer)
{
    Discovery discovery;
    discoverer.discover(
        [&](const res::Discoverer::Device_message& message)
        {
            const auto read = message->read();
            discovery.events_per_report.push_back(read->events_size());
            for (const auto& event : read->events())
                for (const auto& device : event.discovereddeviceevent().devices())
                    discovery.devices.push_back(device);
        });
    return discovery;
}

inline std::vector<Discovered_device> discovered_devices(res::Discoverer& discoverer)
{
    return discovery_of(discoverer).devices;
}

// A collector for a discovery or a rediscovery whose every report must be one
// event of one device, called from any thread: the devices in the order they
// came, to be read once the discovery has returned.
struct One_device_reports
{
    res::Discoverer::Collector collector()
    {
        return [this](const res::Discoverer::Device_message& found)
        {
            const auto read = found->read();
            ASSERT_EQ(read->events_size(), 1);
            ASSERT_EQ(read->events(0).discovereddeviceevent().devices_size(), 1);
            const std::lock_guard<std::mutex> lock(mutex);
            devices.push_back(read->events(0).discovereddeviceevent().devices(0));
        };
    }

    std::mutex mutex;
    std::vector<Discovered_device> devices;
};

// The device's definition of the property, or none.
inline const Device_definition* definition_of(const Discovered_device& device, const std::string& id)
{
    for (const auto& definition : device.propertydefinitions())
        if (definition.id() == id)
            return &definition;
    return nullptr;
}

} // namespace keldo::test
