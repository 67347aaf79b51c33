/*
 * Finds a property's first stored text by a map lookup and a check for an empty list.
 */
#include "keldo/cmp/property_id_to_value_map.h"

#include "keldo/exception.h"

#include <stdexcept>

namespace keldo::cmp
{

const std::string& first_stored_text(const Property_id_to_value_map& values, const std::string& id,
                                     const std::string& display_name)
{
    const auto found = values.find(id);
    if (found == values.end())
        throw std::out_of_range("invalid map<K, T> key");
    if (found->second.values.empty())
        throw Bad_property_value(display_name);
    // The reference points into the map and is valid only while that entry's texts stay unchanged.
    return found->second.values.front();
}

} // namespace keldo::cmp
