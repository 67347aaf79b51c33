// Out of line, so that the type information lives once, in the SDK, for the
// casts that host and extensions make.
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"

namespace keldo::xtn::cap::cmp
{

Extension_component_factory::~Extension_component_factory() = default;
Extension_with_component_factory::~Extension_with_component_factory() = default;

} // namespace keldo::xtn::cap::cmp
