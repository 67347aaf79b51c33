// Out-of-line destructors, so that the interfaces' type information lives
// once, in the SDK, for the casts of host and extensions.
#include "keldo/xtn/cap/run/cap/extension_runnable_capabilities.h"

namespace keldo::xtn::cap::run::cap
{
Extension_runnable_with_rpc::~Extension_runnable_with_rpc() = default;
Extension_runnable_with_property_container_configuration::
    ~Extension_runnable_with_property_container_configuration() = default;
} // namespace keldo::xtn::cap::run::cap
