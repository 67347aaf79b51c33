#include "keldo/cmp/onvif_profile_entries.h"

#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/required_value.h"

#include <optional>
#include <variant>

namespace keldo::cmp
{
namespace
{

namespace proto = keldo::pb::controlmessages::v1;

std::optional<std::string> text_of(const Property_access& source, const std::string& id)
{
    const auto property = source.find_property(id);
    if (!property)
        return std::nullopt;
    const auto values = property->get_values();
    if (values.empty())
        return std::nullopt;
    return std::get<std::string>(values.front());
}

} // namespace

const std::string& onvif_extension_discoverer_id()
{
    static const std::string id = "keldo::xtn::onvif::Onvif_extension_discoverer";
    return id;
}

void for_each_onvif_profile_entry(const res::Discoverer::Device_message& devices,
                                  const Onvif_profile_visitor& visit)
{
    if (!devices)
        return;
    const auto reader = devices->read();
    const proto::MessageBase& message = *reader;
    if (message.events_size() == 0)
        return;
    const auto& event = message.events(0);
    if (event.type() != proto::events::DISCOVERED_DEVICE || !event.has_discovereddeviceevent())
        return;
    for (const auto& entry : event.discovereddeviceevent().devices())
    {
        if (entry.discovererid() != onvif_extension_discoverer_id())
            continue;
        Simple_property_container source;
        visit_discovered_device_definitions(entry,
                                            [&](const std::string& id, std::unique_ptr<Property> property)
                                            { source.add_property(id, std::move(property)); });
        const std::optional<std::string> host = text_of(source, "hostname");
        std::string name = host && !host->empty() ? *host : "Unkown hostname";
        name += " - ";
        name += required_value(text_of(source, "onvif_profile_name"));
        visit(entry, source, name);
    }
}

void report_discovered_device(const res::Discoverer::Collector& collector,
                              std::shared_ptr<proto::MessageBase> message)
{
    if (!collector)
        throw std::bad_function_call();
    collector(std::make_shared<Reader_writer_safe<proto::MessageBase>>(std::move(message)));
}

} // namespace keldo::cmp
