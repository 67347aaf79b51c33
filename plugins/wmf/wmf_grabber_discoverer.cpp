/*
 * Turns each local video capture device into one discovered-device message. discover scans the
 * devices while the Media Foundation service runs and keeps what it finds in plain records; once
 * the service has stopped, make_device_entry builds each message from its record. For that,
 * collect_modes reduces the device's modes to ordered choices and sorted text lines. The order of
 * those maps and sets also decides which frame rate and video type are preselected.
 */
#include "wmf_grabber_discoverer.h"

#include "wmf_grabber_properties.h"

#include "keldo/cmp/base_properties.h"
#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/onvif_profile_entries.h"
#include "keldo/cmp/prop/resolution_property_group.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/wmf/text_conversion.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <algorithm>
#include <cstdio>

namespace keldo::cmp::plg::wmf
{

namespace
{

std::string joined_lines(const std::set<std::string>& texts)
{
    std::string joined;
    for (const auto& text : texts)
    {
        if (!joined.empty())
            joined += '\n';
        joined += text;
    }
    return joined;
}

// "%f" writes six decimals, so 30 becomes "30.000000"; snprintf keeps the text within the buffer.
std::string fixed_text(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

} // namespace

Wmf_mode_collections collect_modes(const Wmf_discovered_device& device)
{
    Wmf_mode_collections collections;
    for (const auto& mode : device.video_modes)
    {
        const auto [numerator, denominator] = mode.frame_rate();
        if (denominator == 0)
            continue;
        // The division comes before the cast, so integer terms lose their fraction: 30000/1001
        // becomes 29, and 3/2 becomes 1 and is skipped below.
        const double whole = static_cast<double>(numerator / denominator);
        if (whole <= 1.0)
            continue;
        // Modes of equal rate or size share one key, and the set holds the device id once however
        // many modes repeat it.
        collections.frame_rates[whole].insert(device.device_id);
        collections.sizes[{static_cast<std::int32_t>(mode.width()), static_cast<std::int32_t>(mode.height())}].insert(
            device.device_id);
        const std::string name = mf::video_type_name(mode.video_type());
        collections.video_type_names.insert(name);
        collections.mode_lines.push_back(name + " " + fixed_text(whole) + " " + std::to_string(mode.width()) + "x" +
                                         std::to_string(mode.height()));
    }
    // Sorted as text, not by number: within one type and rate, 1280x720 comes before 640x480.
    // Repeated lines stay, unlike the choices above.
    std::sort(collections.mode_lines.begin(), collections.mode_lines.end());
    return collections;
}

std::string display_text(const std::vector<std::string>& mode_lines)
{
    std::string text = "Supported video modes:\n";
    for (const auto& line : mode_lines)
        text += line + "\n";
    return text;
}

std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase> make_device_entry(const Wmf_discovered_device& device,
                                                                                const std::string& discoverer_id)
{
    const std::string link = mf::utf16_to_utf8(device.symbolic_link);
    Simple_property_container container;
    add_base_properties(container, device.device_id);

    // A record that yields no property is left out of the container.
    auto add = [&](const auto& record)
    {
        if (auto property = record.create_property())
            container.add_property(record.id(), std::move(property));
    };
    add(device_name_property_definition(link, {{link, Message_text(device.friendly_name, false),
                                                Message_text(device.friendly_name, false)}}));
    add(prop::branch_property_definition(0));
    add(prop::stream_index_property_definition(std::string("1")));

    const auto collections = collect_modes(device);

    auto framerate = prop::framerate_property_definition(1.0);
    prop::Double_property_definition_record::Choices rates;
    // The map iterates in ascending order, so the first choice is the lowest rate: with 15 and 30
    // the entry starts at 15.
    for (const auto& [rate, ids] : collections.frame_rates)
        rates.push_back({rate, Message_text(fixed_text(rate), false), Message_text(joined_lines(ids), false)});
    // Copied out before rates is moved from below; a device without usable modes gives no value.
    const std::optional<double> first_rate =
        rates.empty() ? std::nullopt : std::optional<double>(rates.front().value);
    framerate.set_value_and_choices(first_rate, std::move(rates));
    add(framerate);

    // 800x600 is passed whatever the device offers; its own sizes come in only as allowed
    // resolutions.
    prop::Resolution_property_group resolution(prop::Resolution_property_group::Value{800, 600});
    prop::Resolution_property_group::Choices sizes;
    for (const auto& [size, ids] : collections.sizes)
        sizes.emplace(size, Message_text(joined_lines(ids), false));
    resolution.set_allowed_resolutions(std::move(sizes));
    resolution.add_definitions(container);

    prop::Text_property_definition_record::Choices names;
    for (const auto& name : collections.video_type_names)
        names.push_back({name, Message_text(name, false), Message_text(name, false)});
    // The set is ordered too, so this is the first type name in text order, again copied before
    // the move.
    const std::optional<std::string> first_name =
        names.empty() ? std::nullopt : std::optional<std::string>(names.front().value);
    auto video_type = video_type_property_definition("", {});
    video_type.set_value_and_choices(first_name, std::move(names));
    add(video_type);

    return make_discovered_device_message(wmf_grabber_type_name(), device.device_id, discoverer_id,
                                          display_text(collections.mode_lines), container);
}

std::string Wmf_grabber_discoverer::name() const
{
    return wmf_grabber_discoverer_name();
}

void Wmf_grabber_discoverer::discover(const Collector& collector)
{
    mf::mf_service service;
    // Kept started while the devices are scanned.
    service.start();
    const auto devices = mf::list_video_capture_devices();

    std::vector<Wmf_discovered_device> records;
    // Counts per friendly name within this run: two devices called "Cam" become "Cam#1" and
    // "Cam#2", so the id depends on the order of the listing.
    std::map<std::string, int> name_counts;
    for (const auto& device : devices)
    {
        Wmf_discovered_device record;
        record.symbolic_link = device.second;
        record.friendly_name = device.first;
        {
            // The enclosing block ends the reader's life before the next device is opened and
            // before the service stops.
            auto reader = mf::open_video_reader(service, device);
            for (std::size_t i = 0; i < reader.stream_count(); ++i)
                for (const auto& type : reader.native_media_types(i))
                    if (type.major_type() == mf::major_type::VIDEO)
                        record.video_modes.push_back(mf::make_video_media_type_details(type));
        }
        record.device_id = device.first + "#" + std::to_string(++name_counts[device.first]);
        records.push_back(std::move(record));
    }
    service.stop();

    // Reported only after the whole scan, so an exception while scanning means that no device is
    // reported. The discoverer's name serves as its id in the entry.
    for (const auto& record : records)
        report_discovered_device(collector, make_device_entry(record, name()));
}

std::vector<std::shared_ptr<res::Discoverer>> Wmf_grabber_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Wmf_grabber_discoverer>()};
}

} // namespace keldo::cmp::plg::wmf
