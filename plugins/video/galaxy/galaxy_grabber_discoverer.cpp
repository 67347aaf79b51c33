/*
 * Finds the connected cameras and reports each one with the properties a grabber needs to use it.
 * A first pass over the device list gathers all serial numbers, since every camera offers the
 * others as possible masters. A second pass opens each camera for reading, takes its current
 * settings as defaults, exports its configuration and sends the report. The exported configuration
 * is the snapshot that a slave grabber later imports. A camera that can't be opened, or whose
 * frame rate can't be read, is left out, while user sets and pixel formats may be missing.
 */
#include "galaxy_grabber_discoverer.h"

#include "galaxy_grabber.h"

#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/onvif_profile_entries.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/galaxy/galaxy_common.h"
#include "keldo/ext/galaxy/galaxy_library.h"
#include "keldo/log/logger.h"

#include <cstring>
#include <stdexcept>

namespace keldo::cmp::plg::video::galaxy
{

namespace api = ext::galaxy::api;

namespace
{

const std::string log_name = "Galaxy Grabber discoverer";

std::string discoverer_log_message(const std::string& text)
{
    return log_name + ": " + text;
}

// The fields have a fixed size and may be filled to the end without a closing zero, so the search
// stops at N. A field of 4 with "AB" and zeros gives "AB"; one filled with "ABCD" gives all 4
// characters. Taking the array by reference supplies N, so a plain pointer does not compile here.
template <std::size_t N> std::string record_text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// A class that is not in the table throws; discover does not catch this, so it ends the search.
const Message_text& device_class_text(std::int32_t device_class)
{
    const auto& table = ext::galaxy::galaxy_device_class_info();
    if (!table.contains(device_class))
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return table.display_text(device_class);
}

// A definition that creates no property is left out of the report.
template <typename Record> void add(Simple_property_container& container, const Record& record)
{
    if (auto property = record.create_property())
        container.add_property(record.id(), std::move(property));
}

} // namespace

prop::Text_property_definition_record::Choices
master_serial_number_choices(const prop::Text_property_definition_record::Choices& choices,
                             const std::string& serial_number)
{
    // Works on a copy, because the list is used again for the next camera. Only the label changes:
    // for camera B, the list A, B shows "A" and "No Master", but the second value is still B,
    // which the grabber recognises as its own number.
    auto copy = choices;
    for (auto& choice : copy)
        if (choice.value == serial_number)
            choice.display_text = Message_text("No Master");
    return copy;
}

std::string Galaxy_grabber_discoverer::name() const
{
    return "keldo::cmp::plg::video::galaxy::Galaxy_grabber_discoverer";
}

void Galaxy_grabber_discoverer::discover(const Collector& collector)
{
    const auto library = ext::galaxy::Galaxy_library::instance();
    const auto devices = library->update_device_list();
    // Done once before the loop, which exports a configuration for each usable camera.
    ext::galaxy::prepare_configuration_directory(log_name);

    prop::Text_property_definition_record::Choices masters;
    for (const auto& device : devices)
    {
        const std::string serial = record_text(device.serial_number);
        masters.push_back({serial, Message_text(serial, false), Message_text("", false)});
    }

    unsigned count = 0;
    for (const auto& record : devices)
    {
        const std::string device_id = record_text(record.device_id);
        const std::string serial = record_text(record.serial_number);
        const std::string display_info =
            "Vendor name: " + record_text(record.vendor_name) + "\nModel name: " + record_text(record.model_name) +
            "\nSerial number: " + serial + "\nUser ID: " + record_text(record.user_id) +
            "\nDevice class: " + device_class_text(record.device_class).str();

        // Released at the end of each round, so this search holds one camera at a time.
        const std::shared_ptr<ext::galaxy::Galaxy_device> device =
            library->open_device(serial, api::access::read_only);
        if (!device)
            continue;

        // The current value is read first and the table only if that worked. Both are needed: a
        // value without entries to choose from counts as no user sets, and then the user set and
        // its load and save switches get no value.
        Enum_info user_sets;
        std::int64_t user_set = 0;
        const bool user_set_read = device->get_enum(api::feature::user_set_selector, user_set);
        if (user_set_read)
            device->get_enum_entries(api::feature::user_set_selector, user_sets);
        const bool has_user_sets = user_set_read && !user_sets.values().empty();

        Enum_info pixel_formats;
        std::int64_t pixel_format = 0;
        const bool pixel_format_read = device->get_enum(api::feature::pixel_format, pixel_format);
        if (pixel_format_read)
            device->get_enum_entries(api::feature::pixel_format, pixel_formats);
        const bool has_pixel_formats = pixel_format_read && !pixel_formats.values().empty();

        // Unlike the tables above, the frame rate and its range are required; without them the
        // camera is not reported.
        double framerate = 0.0;
        if (!device->get_float(api::feature::acquisition_frame_rate, framerate))
            continue;
        api::Float_range range;
        if (!device->get_float_range(api::feature::acquisition_frame_rate, range))
            continue;
        const std::string range_text = galaxy_range_text(range);

        // Stored under the serial number, the same key by which a slave names its master. It comes
        // after the checks, so a skipped camera exports nothing.
        device->export_configuration(serial);

        Simple_property_container container;
        // The device service passes on only reports that name a grabber: the
        // device id names it (GrabberName); it becomes no definition.
        container.add_property("instance_id", prop::make_text_property("Name", "Name", device_id));
        add(container, prop::branch_property_definition(0));
        add(container, prop::stream_index_property_definition(std::string("1")));
        add(container, prop::serial_number_property_definition(
                           serial, {{serial, Message_text(serial, false), Message_text("", false)}}));
        // The default is the camera's own number, so a newly found camera starts without a master.
        add(container, galaxy_master_serial_number_definition(serial, master_serial_number_choices(masters, serial)));
        add(container, galaxy_user_set_definition(
                           user_sets, has_user_sets ? std::optional<Enum_info::value_type>(
                                                          static_cast<Enum_info::value_type>(user_set))
                                                    : std::nullopt));
        add(container, load_galaxy_user_set_definition(has_user_sets ? std::optional<bool>(false) : std::nullopt));
        add(container,
            galaxy_pixel_format_definition(pixel_formats, has_pixel_formats
                                                              ? std::optional<Enum_info::value_type>(
                                                                    static_cast<Enum_info::value_type>(pixel_format))
                                                              : std::nullopt));
        // The camera's present rate is the default, and its permitted range goes along as text.
        add(container, prop::framerate_property_definition(framerate, {}, Message_text(range_text, false)));
        add(container, save_galaxy_user_set_definition(has_user_sets ? std::optional<bool>(false) : std::nullopt));

        report_discovered_device(collector, make_discovered_device_message(galaxy_grabber_type_name(), device_id,
                                                                           name(), display_info, container));
        KELDO_LOG(Debug, discoverer_log_message("Found Galaxy camera:\n" + display_info));
        ++count;
    }
    // A search that reports no camera logs nothing here.
    if (count != 0)
        KELDO_LOG(Info, discoverer_log_message("Found " + std::to_string(count) + " Galaxy camera(s)."));
}

std::vector<std::shared_ptr<res::Discoverer>> Galaxy_grabber_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Galaxy_grabber_discoverer>()};
}

} // namespace keldo::cmp::plg::video::galaxy
