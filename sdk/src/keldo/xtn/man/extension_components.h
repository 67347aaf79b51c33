// What the loaded extensions give the component model: the types of their
// component factories, registered with the component manager, and the
// configurators of their configurator factories, gathered into the
// property-container configuration manager.
#pragma once

#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/property_container_configuration_manager.h"

#include <memory>
#include <vector>

namespace keldo::xtn
{
class Extension;
}
namespace keldo::xtn::cap::cmp
{
class Extension_component_factory;
}

namespace keldo::xtn::man
{

// The component factories of the extensions that offer the "component_factory"
// capability, in extension order; an extension that claims it but cannot give
// a factory is logged and skipped.
std::vector<std::shared_ptr<cap::cmp::Extension_component_factory>>
get_extension_component_factories(const std::vector<std::shared_ptr<Extension>>& extensions);

// Registers every type of the factories with the manager.
void register_extension_components(
    const std::vector<std::shared_ptr<cap::cmp::Extension_component_factory>>& factories,
    keldo::cmp::man::Component_manager& manager);

// The service's one configuration manager, guarded, with the configurators
// of every extension's factory in extension order; a name offered twice
// throws keldo::cntr::Map_insertion_failure.
std::shared_ptr<keldo::cmp::Property_container_configuration_manager_safe>
make_property_container_configuration_manager(const std::vector<std::shared_ptr<Extension>>& extensions);

} // namespace keldo::xtn::man
