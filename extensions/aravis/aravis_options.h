// The Aravis extension's settings: per camera (or "*" for every camera
// without its own entry) the GenICam categories whose features become
// component properties; the camera-mode table and the component's icon.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/enum_info.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace keldo::xtn::aravis
{

// Whether the camera component captures frames or only controls the camera.
enum class Aravis_component_mode_policy : std::int32_t
{
    capture = 0,
    control = 1,
};

const Enum_info& aravis_mode_policy_info();

// "grabber_mode_policy": the camera mode as its storage text, with the
// table's entries as choices.
cmp::prop::Text_property_definition_record
camera_mode_property_definition(Aravis_component_mode_policy value);

// The component's icon, an SVG document.
std::string aravis_component_icon();

struct Category_settings
{
    std::set<std::string> categories;
};

class Aravis_options
{
  public:
    // Reads "genicam" / device key / "properties.categories" (an array of
    // names); keys the tree does not name keep their categories.
    void set_settings(const boost::property_tree::ptree& settings);
    // The device's categories, sorted; a device without an entry of its own
    // gets a copy of the "*" entry on the first call.
    std::vector<std::string> categories(const std::string& device_id);
    // Change a device's own entry only, in memory only.
    void show_category(const std::string& device_id, const std::string& category);
    void hide_category(const std::string& device_id, const std::string& category);

  private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, Category_settings> categories_;
};

} // namespace keldo::xtn::aravis
