/*
 * Keeps the category sets per device behind a reader-writer lock and supplies the camera-mode
 * table and property. Settings fill the map; lookups read it and, for a device without an entry,
 * may add one copied from "*". Showing or hiding a category then edits that entry.
 */
#include "aravis_options.h"

#include "keldo/cmp/prop/shared_property_definitions.h"

#include <mutex>

namespace keldo::xtn::aravis
{

const Enum_info& aravis_mode_policy_info()
{
    // A function-local static: built once on first use, even with several threads calling, and
    // valid for later callers by reference.
    static const Enum_info info = []
    {
        Enum_info table;
        table.add(Aravis_component_mode_policy::capture, "capture", "Capture",
                  "The Genicam/Aravis component will capture video frames from the device.");
        table.add(
            Aravis_component_mode_policy::control, "control", "Control",
            "The Genicam/Aravis component will *NOT* capture video frames from the device, however it will "
            "allow for camera control.");
        return table;
    }();
    return info;
}

cmp::prop::Text_property_definition_record camera_mode_property_definition(Aravis_component_mode_policy value)
{
    return cmp::prop::enum_choice_property_definition(
        aravis_mode_policy_info(), "grabber_mode_policy", "Camera Mode",
        "This policy dictates whether the camera should be in capturing mode, or in control only mode.",
        static_cast<Enum_info::value_type>(value));
}

void Aravis_options::set_settings(const boost::property_tree::ptree& settings)
{
    const auto genicam = settings.get_child_optional("genicam");
    if (!genicam)
        return;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // Walking the children takes each device key whole, so an id containing dots is not split as a
    // path would be.
    for (const auto& [device_key, device] : *genicam)
    {
        // Stays empty when the device lists no categories. The empty entry is still stored and
        // keeps that device from falling back to "*".
        std::set<std::string> names;
        if (const auto listed = device.get_child_optional(
                boost::property_tree::ptree::path_type("properties.categories", '.')))
        {
            // Array elements carry their name as data, not as key. The set drops repeats: B, A, B
            // becomes A, B.
            for (const auto& entry : *listed)
                names.insert(entry.second.data());
        }
        categories_[device_key].categories = std::move(names);
    }
}

std::vector<std::string> Aravis_options::categories(const std::string& device_id)
{
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        const auto own = categories_.find(device_id);
        if (own != categories_.end())
            return {own->second.categories.begin(), own->second.categories.end()};
        if (categories_.count("*") == 0)
            return {};
    }
    // A shared lock cannot be upgraded, so the block above must release it first; taking this one
    // while still holding it would deadlock.
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // Looked up again: another thread may have made the entry meanwhile.
    auto own = categories_.find(device_id);
    if (own == categories_.end())
    {
        const auto all = categories_.find("*");
        if (all == categories_.end())
            return {};
        // Being a copy, it no longer follows later changes to "*".
        own = categories_.emplace(device_id, all->second).first;
    }
    return {own->second.categories.begin(), own->second.categories.end()};
}

void Aravis_options::show_category(const std::string& device_id, const std::string& category)
{
    std::unique_lock<std::shared_mutex> lock(mutex_);
    const auto own = categories_.find(device_id);
    // Without an entry nothing happens, so categories() has to have created one first.
    if (own != categories_.end())
        own->second.categories.insert(category);
}

void Aravis_options::hide_category(const std::string& device_id, const std::string& category)
{
    std::unique_lock<std::shared_mutex> lock(mutex_);
    const auto own = categories_.find(device_id);
    if (own != categories_.end())
        own->second.categories.erase(category);
}

} // namespace keldo::xtn::aravis
