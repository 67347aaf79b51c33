// A component's properties as texts: its property ids in order, its own
// ones as it declares them, the text of a property's first value, and stored
// values made of texts.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/property_value_text.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{

inline std::vector<std::string> ids_of(const cmp::Component& component)
{
    auto ids = component.properties().get_property_ids();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The ids of the properties the component adds to the base ones, in the
// order it declares them.
inline std::vector<std::string> keys_of(cmp::Component& component)
{
    std::vector<std::string> keys;
    for (const auto& key : component.properties().get_property_ids())
        if (!cmp::msg::base_property_ids().count(key))
            keys.push_back(key);
    return keys;
}

inline std::string value_text(cmp::Component& component, const std::string& id)
{
    return cmp::property_value_to_string(component.properties().get_property(id)->get_values().front());
}

// The entries alone, an id given twice getting both texts.
inline cmp::Property_id_to_value_map
stored_texts(const std::vector<std::pair<std::string, std::string>>& values)
{
    cmp::Property_id_to_value_map map;
    for (const auto& [id, value] : values)
        map[id].values.push_back(value);
    return map;
}

} // namespace keldo::test
