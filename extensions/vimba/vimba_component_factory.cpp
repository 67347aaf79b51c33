/*
 * Builds a grabber only when the requested type equals the type name in the grabber's own
 * component info.
 */
#include "vimba_component_factory.h"

namespace keldo::xtn::vimba
{

std::shared_ptr<cmp::Component>
Vimba_component_factory::create_component(const std::string& type_id,
                                          const cmp::Property_id_to_value_map* values)
{
    if (type_id != vimba_grabber_info().type_name())
        return nullptr;
    return std::make_shared<Vimba_grabber>(values);
}

} // namespace keldo::xtn::vimba
