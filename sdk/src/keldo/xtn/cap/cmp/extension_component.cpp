#include "keldo/xtn/cap/cmp/extension_component.h"

#include "keldo/exception.h"

namespace keldo::xtn::cap::cmp
{

std::string Extension_component::log_name() const
{
    return label().str();
}

void Extension_component::refuse_stored_values(const keldo::cmp::Property_id_to_value_map* values,
                                               const keldo::cmp::Component_info& info,
                                               const std::string& identifier)
{
    if (values)
        throw keldo::cmp::Component_construction_from_properties_not_supported(
            "keldo::xtn::", info.display_name().str(), identifier);
}

} // namespace keldo::xtn::cap::cmp
