// What the WS-Discovery discoverer reports of the ONVIF devices it found, as
// the ONVIF extension's discoverer reads it: one entry per device address.
#pragma once

#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <string>

namespace keldo::test
{

inline const std::string wsdd_discoverer_id = "keldo::xtn::wsdd::Wsdd_extension_onvif_discoverer";

// Appends an entry of the discoverer naming the device URI as its onvif_device_uri.
inline void add_wsdd_entry(pb::controlmessages::v1::MessageBase& message, const std::string& discoverer_id,
                           const std::string& device_uri)
{
    cmp::Simple_property_container properties;
    properties.add_property(cmp::prop::onvif_device_uri_property_id(),
                            cmp::prop::onvif_device_uri_property_definition(device_uri).create_property());
    const auto single =
        cmp::make_untyped_discovered_device_message(device_uri, discoverer_id, device_uri, properties);
    *cmp::add_discovered_device(message) = single->events(0).discovereddeviceevent().devices(0);
}

} // namespace keldo::test
