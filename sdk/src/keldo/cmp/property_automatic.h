// Automatic configuration of one property: whether it may be configured
// automatically, whether it is, and the switch that clients toggle.
#pragma once

#include "keldo/cmp/property.h"

namespace keldo::cmp
{

// From the property's attributes, which never change: no lock is taken.
bool property_has_automatic_support(const Property& property);
// From the value attributes, under the property's shared lock.
bool property_is_automatic(const Property& property);
// Switches automatic configuration on or off and drops the configurator mark
// either way; the observers are told once, outside the lock.
void set_property_automatic(Property& property, bool on);

} // namespace keldo::cmp
