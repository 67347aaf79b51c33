/*
 * Converts ONVIF profile entries that another discoverer has found into devices of the Video Proxy
 * type. For each entry a callback builds a fresh property container from the entry's own
 * properties and reports it to the collector under the entry's device id and display text.
 * Credentials and addresses are copied across, while framerate and resolution go through their
 * definitions so that they can be narrowed to what the profile delivers.
 */
#include "video_proxy_discoverer.h"

#include "keldo/cmp/base_properties.h"
#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/onvif_profile_entries.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/resolution_property_group.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"

namespace keldo::cmp::plg::video::proxy
{

const std::string& video_proxy_type_name()
{
    // A local static, so the returned reference stays valid after the call.
    static const std::string name = "keldo::cmp::plg::video::proxy::Video_proxy";
    return name;
}

std::string Video_proxy_discoverer::name() const
{
    return "keldo::cmp::plg::video::proxy::Video_proxy_discoverer";
}

void Video_proxy_discoverer::rediscover(const Device_message& devices, const Collector& collector)
{
    for_each_onvif_profile_entry(
        devices,
        [&](const auto& entry, Property_access& source, const std::string& entry_name)
        {
            // One container per entry, so that a property missing from one profile cannot be
            // filled by the profile before it.
            Simple_property_container target;
            add_base_properties(target, entry_name,
                                Component_start_failure_handling::Abort_starting_pipeline);
            prop::Credentials_property_definition_record().copy_properties(source, target);
            prop::copy_property_if_present(prop::onvif_device_uri_property_id(), source, target);
            prop::copy_property_if_present(prop::rtsp_uri_property_id(), source, target);

            // The profile's framerate and resolution become the one choice.
            auto framerate = prop::framerate_property_definition(1.0);
            // A profile with 25 frames per second gives the value 25 and 25 as its single choice.
            // Without a framerate the value falls back to 1.0 and no choice is set.
            framerate.read_double_value(source);
            if (framerate.value())
                framerate.set_value_and_choices(framerate.value(), {{*framerate.value(), "", ""}});
            else
                framerate.set_value(1.0);
            // A definition that yields no property is left out instead of being added as null.
            if (auto property = framerate.create_property())
                target.add_property(framerate.id(), std::move(property));

            prop::Resolution_property_group resolution(prop::Resolution_property_group::Value{800, 600});
            resolution.read(source);
            // Handled like the framerate: a 1920 by 1080 profile allows just that size, and one
            // without a size gets 800 by 600 with no list of allowed sizes.
            if (resolution.value())
                resolution.set_allowed_resolutions({{*resolution.value(), ""}});
            else
                resolution.set_value(prop::Resolution_property_group::Value{800, 600});
            resolution.add_definitions(target);

            report_discovered_device(collector,
                                     make_discovered_device_message(video_proxy_type_name(), entry.deviceid(),
                                                                    name(), entry.displayinfo(), target));
        });
}

std::vector<std::shared_ptr<res::Discoverer>> Video_proxy_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Video_proxy_discoverer>()};
}

} // namespace keldo::cmp::plg::video::proxy
