// Out-of-line destructors, so that the interfaces' type information lives
// once, in the SDK, for the casts that host and extensions make.
#include "keldo/xtn/cap/cmp/extension_with_property_container_configurator_factory.h"

namespace keldo::xtn::cap::cmp
{
Property_container_configurator_factory::~Property_container_configurator_factory() = default;
Extension_with_property_container_configurator_factory::~Extension_with_property_container_configurator_factory() =
    default;
} // namespace keldo::xtn::cap::cmp
