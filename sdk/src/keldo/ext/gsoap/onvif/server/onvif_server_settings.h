// The settings of an ONVIF Server component: its properties (address,
// device texts, anonymous access) and, through the pipeline's connection
// information, the components linked to it (digital inputs, relay outputs,
// ONVIF Cameras with their grabbers, streamers, PTZ and relay components).
// The WS-Discovery server reads a linked ONVIF Server with the same code.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/component_info.h"
#include "keldo/cmp/prop/url_property_group.h"
#include "keldo/ext/gsoap/onvif/server/device_configuration.h"
#include "keldo/ext/gsoap/onvif/server/linked_camera.h"
#include "keldo/sch/connection_information.h"

#include <memory>
#include <optional>
#include <string>

namespace keldo::cmp
{
class Property_owner;
class Property_access;
} // namespace keldo::cmp

namespace keldo::ext::gsoap::onvif::server
{

extern const char* const onvif_server_type_name;
extern const char* const onvif_camera_type_name;

// Fills the camera record from a component linked to a server's
// "onvif_camera" pipe; false when it is no ONVIF Camera or lacks a grabber
// with width, height and frame rate, or a streamer with a URL.
bool read_linked_camera(Linked_camera& camera, const cmp::Component& component,
                        const sch::Connection_information& connections);

class Onvif_server_settings
{
  public:
    // The defaults of the component: port 8080 (automatic support on,
    // automatic off), path "onvif/device_service", fresh random serial
    // number and hardware id.
    Onvif_server_settings();

    // The URL group, the six texts, then "anonymous_access".
    void create_properties(cmp::Property_owner& owner) const;
    void read(const cmp::Property_access& properties);
    // Reads the properties and the linked components of a server component
    // (its description, container and the pipeline's connections).
    bool link(const cmp::Component_info& info, const cmp::Property_access& properties,
              const sch::Connection_information& connections);
    // The same for a linked ONVIF Server component (for the WS-Discovery
    // server); none when the component is no ONVIF Server or does not link.
    static std::optional<Onvif_server_settings> read_component(const cmp::Component& component,
                                                               const sch::Connection_information& connections);

    cmp::prop::Url_property_group url;
    Onvif_device_settings device;
    bool anonymous_access = false;
};

} // namespace keldo::ext::gsoap::onvif::server
