#include "obscape_discoverer.h"

#include "obscape_component.h"
#include "obscape_service.h"

#include "keldo/cmp/base_properties.h"
#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/util/uri_scheme_host_port_matcher.h"
#include "keldo/util/weak_slot.h"

#include <iostream>

namespace keldo::xtn::obscape
{

namespace
{

util::Weak_slot<res::Credentials_manager_subject>& subject_slot()
{
    static util::Weak_slot<res::Credentials_manager_subject> slot;
    return slot;
}

void add_record_property(cmp::Property_owner& owner, const cmp::prop::Text_property_definition_record& record)
{
    if (auto property = record.create_property())
        owner.add_property(record.id(), std::move(property));
}

} // namespace

void set_credentials_manager_subject(const std::shared_ptr<res::Credentials_manager_subject>& subject)
{
    if (!subject)
        throw Invalid_pointer();
    subject_slot().set(subject);
}

std::shared_ptr<res::Credentials_manager_subject> credentials_manager_subject()
{
    return subject_slot().get_or_keep([] { return res::Credentials_manager_subject::instance(); });
}

std::string Obscape_discoverer::name() const
{
    return "keldo::xtn::obscape::Obscape_discoverer";
}

void Obscape_discoverer::discover(const Collector& collector)
{
    const auto settings = service_settings();
    const util::Uri_scheme_host_port_matcher service("//" + settings.host + ":" + service_port());
    std::vector<std::pair<std::string, std::string>> pairs;
    {
        const auto subject = credentials_manager_subject();
        const auto manager = subject->read();
        pairs = manager->credentials_matching([&service](const std::string& url) { return service(url); });
    }
    for (const auto& [username, key] : pairs)
    {
        auto response = make_obscape_response();
        std::optional<nlohmann::json> document;
        {
            const auto connection = make_service_connection();
            try
            {
                get_stations(response, *connection, username, key);
            }
            catch (const std::exception&)
            {
                KELDO_LOG(Warning, "Obscape: Failed to get stations");
                continue;
            }
            document = parse_json_body(response.body());
            KELDO_LOG(Debug, "Obscape: stations: " +
                                 keldo::log::client_text(document ? document->dump() : std::string("--")));
        }
        if (!document)
        {
            KELDO_LOG(Warning, "Obscape: Failed to parse station data");
            continue;
        }
        // A single station may stand alone instead of in a list.
        std::vector<nlohmann::json*> stations;
        if (document->is_primitive() && !document->is_null())
            stations.push_back(&*document);
        else
            stations = station_entries(*document);
        for (auto* entry : stations)
        {
            auto& station = *entry;
            auto& devices = station["devices"];
            if (!devices.is_null())
                (void)devices.get_ref<nlohmann::json::object_t&>();
            const std::string camera = devices["camera"].get<std::string>();
            const std::string id = station["id"].get<std::string>();
            const std::string station_name = station["name"].get<std::string>();
            if (camera.empty() && station_name.empty())
            {
                KELDO_LOG(Warning, "Obscape: Could not parse camera without identifier");
                continue;
            }
            cmp::Simple_property_container properties;
            cmp::add_base_properties(properties, station_name);
            add_record_property(properties, cmp::prop::stream_index_property_definition(std::string("1")));
            if (auto branch = cmp::prop::branch_property_definition(0).create_property())
                properties.add_property(cmp::prop::branch_property_id(), std::move(branch));
            add_record_property(properties, station_id_property_definition(id));
            add_record_property(properties, camera_id_property_definition(camera));
            cmp::prop::Credentials_property_definition_record(
                cmp::prop::Credentials_property_definition_record::Value{username, key})
                .add_definitions(properties);
            auto message = cmp::make_discovered_device_message(Obscape_component::type_name(),
                                                               station_name + " - " + camera, name(),
                                                               std::string(), properties);
            collector(std::make_shared<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>(
                std::move(message)));
        }
    }
}

std::vector<std::shared_ptr<res::Discoverer>> Obscape_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Obscape_discoverer>()};
}

} // namespace keldo::xtn::obscape
