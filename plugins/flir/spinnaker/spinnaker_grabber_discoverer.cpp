#include "spinnaker_grabber_discoverer.h"

#include "spinnaker_grabber_properties.h"

#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/flir/spinnaker/spinnaker_context.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

#include <functional>
#include <sstream>

namespace keldo::cmp::plg::flir::spinnaker
{

namespace
{

template <typename Record> void add_record(Property_container& container, const Record& record)
{
    if (auto property = record.create_property())
        container.add_property(record.id(), std::move(property));
}

} // namespace

std::string spinnaker_display_text(const std::string& serial_number)
{
    std::ostringstream text;
    text << "Flir spinnaker: " << serial_number << "\n";
    return text.str();
}

std::string Spinnaker_grabber_discoverer::name() const
{
    return spinnaker_grabber_type_name();
}

void Spinnaker_grabber_discoverer::discover(const Collector& collector)
{
    auto context = ext::flir::spinnaker::Spinnaker_context::instance();
    for (const auto& serial : context->serial_numbers())
    {
        Simple_property_container container;
        // The device service passes on only reports that name a grabber (the
        // name is a required field of the report): the serial number names it
        // (GrabberName) and adds no definition.
        container.add_property("instance_id", prop::make_text_property("Name", "Name", serial));
        add_record(container, prop::serial_number_property_definition(serial));
        add_record(container, prop::stream_index_property_definition(std::string("1")));
        add_record(container, userset_mode_policy_definition(default_userset_mode));
        add_record(container, trigger_mode_policy_definition(userset_trigger_mode));
        add_record(container, trigger_source_policy_definition(userset_trigger_source));
        const std::string display = spinnaker_display_text(serial);
        auto message =
            make_discovered_device_message(spinnaker_grabber_type_name(), serial, name(), display, container);
        if (!collector)
            throw std::bad_function_call();
        collector(std::make_shared<Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>>(
            std::move(message)));
    }
}

std::vector<std::shared_ptr<res::Discoverer>> Spinnaker_grabber_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Spinnaker_grabber_discoverer>()};
}

} // namespace keldo::cmp::plg::flir::spinnaker
