// The components compiled into the service, registered with the component
// manager in catalog order.
#pragma once

#include "keldo/cmp/man/component_registry.h"

#include <vector>

namespace keldo::cmp::man
{
class Component_manager;
}

namespace keldo::cmp::builtin
{

// Every builtin type with its description and factory, in catalog order. The
// factories refuse stored property values.
std::vector<man::Registered_component> builtin_components();

// Registers them all; a type registered before keeps its first registration.
void register_builtin_components(man::Component_manager& manager);

} // namespace keldo::cmp::builtin
