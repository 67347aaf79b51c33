/*
 * Turns the list of connected cameras into device reports. discover() holds the Vimba context
 * while it works, and for each camera fills a property container with the grabber's properties,
 * wraps it in a message and gives that to the collector. Someone who picks a report can thus
 * create a grabber already set to that camera's serial number.
 */
#include "vimba_discoverer.h"

#include "vimba_context.h"
#include "vimba_grabber.h"

#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

#include <functional>

namespace keldo::xtn::vimba
{

namespace
{

// A record that yields no property is left out, so no null property gets into the container.
template <typename Record> void add_record(cmp::Property_container& container, const Record& record)
{
    if (auto property = record.create_property())
        container.add_property(record.id(), std::move(property));
}

} // namespace

// A camera named "Cam" with serial "123" gives "Cam (123)".
std::string vimba_device_text(const api::Camera& camera)
{
    std::string name;
    std::string serial;
    camera.get_name(name);
    camera.get_serial_number(serial);
    return name + " (" + serial + ")";
}

std::string Vimba_discoverer::name() const
{
    return "keldo::xtn::vimba::Vimba_discoverer";
}

void Vimba_discoverer::discover(const Collector& collector)
{
    // Declared before the camera list, so it is destroyed after it: the cameras are released while
    // the system is still started.
    const auto context = ext::vimba::Vimba_context::instance();
    if (!context)
        throw Invalid_pointer();
    api::Camera_list cameras;
    if (api::Vimba_system::get_instance().get_cameras(cameras) != api::errors::success)
        return;
    for (const auto& camera : cameras)
    {
        std::string serial;
        camera->get_serial_number(serial);
        const std::string device_text = vimba_device_text(*camera);
        cmp::Simple_property_container container;
        // The device service passes on only reports that name a grabber:
        // the device text names it (GrabberName), and adds no definition.
        container.add_property("instance_id", cmp::prop::make_text_property("Name", "Name", device_text));
        // The values 0, "1", an empty file and 2 are the defaults that the grabber's constructor
        // uses as well; change them together.
        add_record(container, cmp::prop::branch_property_definition(0));
        add_record(container, cmp::prop::stream_index_property_definition(std::string("1")));
        // The serial is both the preset value and the single choice.
        add_record(container, cmp::prop::serial_number_property_definition(
                                  serial, {{serial, Message_text(serial, true), ""}}));
        add_record(container, cmp::prop::configuration_file_property_definition(std::string()));
        add_record(container, cmp::prop::frame_queue_size_property_definition(2));
        auto message = cmp::make_discovered_device_message(vimba_grabber_info().type_name(), device_text,
                                                           name(), device_text, container);
        // Tested inside the loop, so an empty collector throws only when there is a camera to
        // report.
        if (!collector)
            throw std::bad_function_call();
        collector(
            std::make_shared<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>(std::move(message)));
    }
}

std::vector<std::shared_ptr<res::Discoverer>> Vimba_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Vimba_discoverer>()};
}

} // namespace keldo::xtn::vimba
