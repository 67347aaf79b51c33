// The base of components that an extension's component factory makes: a
// component of the component model with the name its media wrappers log under.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/component_info.h"
#include "keldo/cmp/property_id_to_value_map.h"

#include <string>

namespace keldo::xtn::cap::cmp
{

class Extension_component : public keldo::cmp::Component
{
  public:
    // The component takes its property values through its container after
    // construction: the base is built without stored values.
    Extension_component() : Component(nullptr) {}

    // "<display name> '<instance id>'".
    std::string log_name() const;

  protected:
    // For the concrete constructor: given stored values, throws
    // Component_construction_from_properties_not_supported with the category
    // "keldo::xtn::", the description's display name and the identifier.
    static void refuse_stored_values(const keldo::cmp::Property_id_to_value_map* values,
                                     const keldo::cmp::Component_info& info, const std::string& identifier);
};

} // namespace keldo::xtn::cap::cmp
