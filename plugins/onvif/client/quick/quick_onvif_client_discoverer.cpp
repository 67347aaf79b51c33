#include "quick_onvif_client_discoverer.h"

#include "keldo/cmp/base_properties.h"
#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/onvif_profile_entries.h"
#include "keldo/cmp/plg/onvif/client/onvif_client_base.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"

namespace keldo::cmp::plg::onvif::client::quick
{
namespace
{

template <typename Record> void add_from_definition(const Record& record, Property_owner& target)
{
    if (auto property = record.create_property())
        target.add_property(record.id(), std::move(property));
}

} // namespace

const std::string& quick_onvif_client_type_name()
{
    static const std::string name = "keldo::cmp::plg::onvif::client::quick::Quick_onvif_client";
    return name;
}

std::string Quick_onvif_client_discoverer::name() const
{
    return "keldo::cmp::plg::onvif::client::quick::Quick_onvif_client_discoverer";
}

void Quick_onvif_client_discoverer::rediscover(const Device_message& devices, const Collector& collector)
{
    for_each_onvif_profile_entry(
        devices,
        [&](const auto& entry, Property_access& source, const std::string& entry_name)
        {
            Simple_property_container target;
            add_base_properties(target, entry_name, Component_start_failure_handling::Abort_starting_pipeline);
            add_from_definition(prop::branch_property_definition(0), target);
            add_from_definition(prop::stream_index_property_definition(std::string("1")), target);
            prop::Credentials_property_definition_record().copy_properties(source, target);
            prop::copy_property_if_present(prop::onvif_device_uri_property_id(), source, target);
            prop::copy_property_if_present(prop::onvif_profile_token_property_id(), source, target);
            prop::copy_property_if_present(prop::rtsp_uri_property_id(), source, target);
            report_discovered_device(collector, make_discovered_device_message(quick_onvif_client_type_name(),
                                                                               entry.deviceid(), name(),
                                                                               entry.displayinfo(), target));
        });
}

std::vector<std::shared_ptr<res::Discoverer>> Quick_onvif_client_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Quick_onvif_client_discoverer>()};
}

} // namespace keldo::cmp::plg::onvif::client::quick
