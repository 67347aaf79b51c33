// One component as the graph builder shows it: its type's description and
// the shared list of its live properties, in the component's order.
#pragma once

#include "keldo/gui/cmp/property_entry.h"
#include "keldo/pb/controlmessages/component_description_safe.h"

#include <memory>

namespace keldo::gui::cmp
{

struct Component_description_and_properties_pair
{
    std::shared_ptr<keldo::pb::Component_description_safe> description;
    std::shared_ptr<Property_entries> properties;
};

} // namespace keldo::gui::cmp
