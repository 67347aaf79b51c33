/*
 * Reads support from the property's fixed attributes and the current state from its value
 * attributes.
 */
#include "keldo/cmp/property_automatic.h"

namespace keldo::cmp
{

bool property_has_automatic_support(const Property& property)
{
    return has_automatic_support(property.attributes());
}

bool property_is_automatic(const Property& property)
{
    return is_automatic(property.get_value_attributes());
}

void set_property_automatic(Property& property, bool on)
{
    // Both edits share one update, so the switch and the configurator mark change together.
    property.update_value_attributes(
        [on](Property_attributes& value_attributes)
        {
            set_automatic(value_attributes, on);
            set_configurator(value_attributes, std::nullopt);
        });
}

} // namespace keldo::cmp
