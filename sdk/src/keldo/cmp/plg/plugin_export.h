// The entry points of a component plugin, exported with one line in one
// source file of the plugin, at global scope:
//     KELDO_COMPONENT_PLUGIN(my::Some_component)
// The class derives from Plugin_component_implementation, is constructed from
// (const Plugin_callback_data&, const Property_id_to_value_map*) and has
//     static const keldo::cmp::Component_info& static_component_info();
// which its get_component_info() returns too. A plugin that finds devices
// adds, in the same file,
//     KELDO_COMPONENT_PLUGIN_DISCOVERER_FACTORY(my::Some_discoverer_factory)
// for its default-constructible keldo::res::Discoverer_factory.
#pragma once

#include "keldo/cmp/component_info.h"
#include "keldo/cmp/plg/plugin_callback_data.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/plg/plugin_singletons.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/res/discoverer_factory.h"

#include <boost/dll/alias.hpp>

#include <cstdint>

namespace keldo::cmp::plg
{

// The version of the interface between the service and its component plugins.
constexpr std::uint32_t plugin_interface_version = 8;

// The entry points as the host calls them.
using Get_version_function = std::uint32_t();
using Set_singletons_function = void(const Plugin_singletons*);
using Get_component_info_function = const Component_info&();
using Create_implementation_function = void*(Plugin_callback_data, const Property_id_to_value_map*);
// Returns a new keldo::res::Discoverer_factory.
using Create_discoverer_factory_function = void*();

} // namespace keldo::cmp::plg

#define KELDO_COMPONENT_PLUGIN(component_class)                                                              \
    namespace                                                                                                \
    {                                                                                                        \
    std::uint32_t keldo_plg_get_version()                                                                    \
    {                                                                                                        \
        return ::keldo::cmp::plg::plugin_interface_version;                                                  \
    }                                                                                                        \
    void keldo_plg_set_singletons(const ::keldo::cmp::plg::Plugin_singletons* singletons)                    \
    {                                                                                                        \
        ::keldo::cmp::plg::install_singletons(singletons);                                                   \
    }                                                                                                        \
    const ::keldo::cmp::Component_info& keldo_plg_get_component_info()                                       \
    {                                                                                                        \
        return component_class::static_component_info();                                                     \
    }                                                                                                        \
    void*                                                                                                    \
    keldo_plg_create_plugin_component_implementation(::keldo::cmp::plg::Plugin_callback_data callbacks,      \
                                                     const ::keldo::cmp::Property_id_to_value_map* values)   \
    {                                                                                                        \
        ::keldo::cmp::plg::Plugin_component_implementation* created =                                        \
            new component_class(callbacks, values);                                                          \
        return created;                                                                                      \
    }                                                                                                        \
    }                                                                                                        \
    BOOST_DLL_ALIAS(keldo_plg_get_version, get_version)                                                      \
    BOOST_DLL_ALIAS(keldo_plg_set_singletons, set_singletons)                                                \
    BOOST_DLL_ALIAS(keldo_plg_get_component_info, get_component_info)                                        \
    BOOST_DLL_ALIAS(keldo_plg_create_plugin_component_implementation, create_plugin_component_implementation)

#define KELDO_COMPONENT_PLUGIN_DISCOVERER_FACTORY(factory_class)                                             \
    namespace                                                                                                \
    {                                                                                                        \
    void* keldo_plg_create_discoverer_factory()                                                              \
    {                                                                                                        \
        ::keldo::res::Discoverer_factory* created = new factory_class();                                     \
        return created;                                                                                      \
    }                                                                                                        \
    }                                                                                                        \
    BOOST_DLL_ALIAS(keldo_plg_create_discoverer_factory, create_discoverer_factory)
