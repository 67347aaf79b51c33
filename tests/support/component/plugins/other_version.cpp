// A library with the entry points of a component plugin of interface version
// 7, or (KELDO_TEST_INCOMPLETE_PLUGIN) of version 8 without set_singletons.
// Whatever of it the host calls beyond get_version leaves an Error line.
#include "keldo/cmp/plg/plugin_export.h"

#include "keldo/log/logger.h"

#include <stdexcept>

namespace
{
const keldo::cmp::Component_info& fixture_get_component_info()
{
    KELDO_LOG(Error, "A plugin of another version was asked for its description.");
    throw std::logic_error("not to be called");
}

void* fixture_create(keldo::cmp::plg::Plugin_callback_data, const keldo::cmp::Property_id_to_value_map*)
{
    KELDO_LOG(Error, "A plugin of another version was asked for a component.");
    return nullptr;
}

#ifdef KELDO_TEST_INCOMPLETE_PLUGIN
std::uint32_t fixture_get_version()
{
    return 8;
}
#else
std::uint32_t fixture_get_version()
{
    return 7;
}

void fixture_set_singletons(const keldo::cmp::plg::Plugin_singletons*)
{
    KELDO_LOG(Error, "A plugin of another version received the singletons.");
}
#endif
} // namespace

#ifndef KELDO_TEST_INCOMPLETE_PLUGIN
BOOST_DLL_ALIAS(fixture_set_singletons, set_singletons)
#endif
BOOST_DLL_ALIAS(fixture_get_version, get_version)
BOOST_DLL_ALIAS(fixture_get_component_info, get_component_info)
BOOST_DLL_ALIAS(fixture_create, create_plugin_component_implementation)
