/*
 * Turns the device ids known to the shared Aravis context into discovered-device messages. A pass
 * refreshes the list, then gives each id its own property container, filled first with properties
 * that need no camera access and then with those read from the opened device. The categories held
 * by the shared options select which features appear, both as properties and in the display text.
 * The finished message goes to the collector before the next id is begun.
 */
#include "aravis_discoverer.h"

#include "aravis_component.h"

#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/aravis/aravis_device.h"
#include "keldo/ext/aravis/feature_printer.h"
#include "keldo/ext/aravis/feature_properties.h"
#include "keldo/pb/container/media_name_tables.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

#include <algorithm>
#include <cstdint>

namespace keldo::xtn::aravis
{

namespace
{

// Every value of the name table, ascending.
std::vector<std::int32_t> ascending_values(const pb::container::Media_name_table& table)
{
    std::vector<std::int32_t> values;
    for (const auto& row : table.rows())
        values.push_back(row.first);
    // Numeric order keeps the offered choices independent of the order of the table's rows: keys
    // 3, 0, 1 come out as 0, 1, 3.
    std::sort(values.begin(), values.end());
    return values;
}

// A template because the records differ in type (text, unsigned, int). A record that creates no
// property is left out silently, so the container may end up with fewer entries than calls.
template <typename Record> void add_record(cmp::Property_container& container, const Record& record)
{
    if (auto property = record.create_property())
        container.add_property(record.id(), std::move(property));
}

} // namespace

void add_discovered_camera_properties(cmp::Property_container& container, const std::string& device_id)
{
    add_record(container, cmp::prop::branch_property_definition(0));
    add_record(container, cmp::prop::hardware_id_property_definition(device_id));
    add_record(container, cmp::prop::stream_index_property_definition(std::string("1")));
    add_record(container, camera_mode_property_definition(Aravis_component_mode_policy::capture));
    add_record(container, cmp::prop::pixel_format_property_definition(
                              "Force Pixel Format", "Enforce a pixel format for the video stream.", -1,
                              ascending_values(pb::container::pixel_format_names())));
    add_record(container, cmp::prop::media_codec_property_definition(
                              "Force Media Codec", "Enforce an encoding format for the media stream.", 0,
                              ascending_values(pb::container::media_codec_names())));
}

Aravis_discoverer::Aravis_discoverer(std::shared_ptr<Aravis_options> options,
                                     std::shared_ptr<ext::aravis::Aravis_context> context)
    : options_(std::move(options)), context_(std::move(context))
{
}

std::string Aravis_discoverer::name() const
{
    return "keldo::xtn::aravis::Aravis_discoverer";
}

void Aravis_discoverer::discover(const Collector& collector)
{
    // Must come before device_ids(), which is read once for the whole pass.
    context_->update_device_list();
    for (const auto& device_id : context_->device_ids())
    {
        ext::aravis::Feature_printer printer(2);
        printer.flags().insert(
            {ext::aravis::Listing_flag::Upper_case_name, ext::aravis::Listing_flag::Blank_line_before,
             ext::aravis::Listing_flag::Line_break_after_name, ext::aravis::Listing_flag::Mark_categories});
        cmp::Simple_property_container container;
        // The device service passes on only reports that name a grabber:
        // the device id names it (GrabberName), and adds no definition.
        container.add_property("instance_id", cmp::prop::make_text_property("Name", "Name", device_id));
        add_discovered_camera_properties(container, device_id);
        std::string display_text;
        {
            // The inner scope destroys this device object before the message is built and the
            // collector runs; only the text and the container outlive it.
            ext::aravis::Aravis_device device(device_id);
            ext::aravis::Feature_filter selection;
            // This lookup can also store a copy of the "*" entry under this device id, so
            // discovery may change the shared options.
            const auto categories = options_->categories(device_id);
            selection.categories.insert(categories.begin(), categories.end());
            display_text = printer.list_filtered(device.features(), selection);
            ext::aravis::add_feature_properties(container, device, selection);
        }
        auto message = cmp::make_discovered_device_message(aravis_component_info().type_name(), device_id,
                                                           name(), display_text, container);
        collector(
            std::make_shared<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>(std::move(message)));
    }
}

std::vector<std::shared_ptr<res::Discoverer>> Aravis_discoverer_factory::create_discoverers()
{
    // Every call makes a new discoverer, but all of them share one options object and one context.
    return {std::make_shared<Aravis_discoverer>(options_, context_)};
}

} // namespace keldo::xtn::aravis
