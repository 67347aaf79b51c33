/*
 * Builds one property set for each ONVIF profile entry in a device message and reports it as a
 * discovered device of the RTSP Client type. Values the profile knows, the address and the
 * credentials, are copied from the entry; the rest come from the same definitions the component
 * uses, so both sides agree on ids and defaults. The factory hands out the discoverer that does
 * this.
 */
#include "rtsp_client_discoverer.h"

#include "rtsp_client_properties.h"

#include "keldo/cmp/base_properties.h"
#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/onvif_profile_entries.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"

namespace keldo::cmp::plg::streamer::rtsp
{
namespace
{

template <typename Record> void add_from_definition(const Record& record, Property_owner& target)
{
    // A definition that yields no property is skipped, so the target never gets a null one.
    if (auto property = record.create_property())
        target.add_property(record.id(), std::move(property));
}

} // namespace

std::string Rtsp_client_discoverer::name() const
{
    return "keldo::cmp::plg::streamer::rtsp::::Rtsp_client_discoverer";
}

void Rtsp_client_discoverer::rediscover(const Device_message& devices, const Collector& collector)
{
    for_each_onvif_profile_entry(
        devices,
        [&](const auto& entry, Property_access& source, const std::string& entry_name)
        {
            // Made anew for each entry, so nothing carries over from one profile to the next.
            Simple_property_container target;
            add_base_properties(target, entry_name,
                                Component_start_failure_handling::Abort_starting_pipeline);
            add_from_definition(prop::branch_property_definition(0), target);
            add_from_definition(prop::stream_index_property_definition(std::string("1")), target);
            // An entry without an address leaves the property out; no empty one is added in its
            // place.
            prop::copy_property_if_present(prop::rtsp_uri_property_id(), source, target);
            add_from_definition(image_path_property_definition(), target);
            prop::Credentials_property_definition_record().copy_properties(source, target);
            add_from_definition(rtsp_client_media_codec_property_definition(), target);
            // The entry's own device id and display text are passed on, with this discoverer's
            // name as the source.
            report_discovered_device(collector,
                                     make_discovered_device_message(rtsp_client_type_name(), entry.deviceid(),
                                                                    name(), entry.displayinfo(), target));
        });
}

std::vector<std::shared_ptr<res::Discoverer>> Rtsp_client_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Rtsp_client_discoverer>()};
}

} // namespace keldo::cmp::plg::streamer::rtsp
