// The entry points of a component plugin whose component code lives in its
// back-end library (see plugin_backend.h). In one source file of the plugin,
// at global scope:
//     KELDO_COMPONENT_PLUGIN_WITH_BACKEND(my::some_component_info)
// where my::some_component_info() returns the component's
// keldo::cmp::Component_info (built from the SDK alone); a plugin that finds
// devices adds
//     KELDO_COMPONENT_PLUGIN_BACKEND_DISCOVERER(my::some_discoverer_name)
// where my::some_discoverer_name() returns the name of the one discoverer
// that the back-end's factory offers.
// In one source file of the back-end, at global scope:
//     KELDO_COMPONENT_BACKEND(my::Some_component)
//     KELDO_COMPONENT_BACKEND_DISCOVERER_FACTORY(my::Some_discoverer_factory)
// with the component and factory classes that KELDO_COMPONENT_PLUGIN and
// KELDO_COMPONENT_PLUGIN_DISCOVERER_FACTORY take (plugin_export.h).
//
// The host sees the same plugin as before: the same entry points, the same
// description, set_singletons before anything else; components and
// discoveries run the back-end's code, which is opened for the first of
// them. The discoverers that the host keeps from its start are
// stand-ins of their names (keldo::cmp::plg::Backend_discoverer) until they
// first discover. A back-end that cannot be opened makes the creation throw
// keldo::cmp::plg::Plugin_backend_error, which names the file and the reason.
#pragma once

#include "keldo/cmp/plg/plugin_backend.h"
#include "keldo/cmp/plg/plugin_export.h"

// The functions that a back-end exports, by name.
#define KELDO_PLUGIN_BACKEND_CREATE_IMPLEMENTATION "keldo_backend_create_plugin_component_implementation"
#define KELDO_PLUGIN_BACKEND_CREATE_DISCOVERER_FACTORY "keldo_backend_create_discoverer_factory"

#define KELDO_COMPONENT_PLUGIN_WITH_BACKEND(component_info_function)                                         \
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
        return component_info_function();                                                                    \
    }                                                                                                        \
    void*                                                                                                    \
    keldo_plg_create_plugin_component_implementation(::keldo::cmp::plg::Plugin_callback_data callbacks,      \
                                                     const ::keldo::cmp::Property_id_to_value_map* values)   \
    {                                                                                                        \
        auto* create = reinterpret_cast<::keldo::cmp::plg::Create_implementation_function*>(                 \
            ::keldo::cmp::plg::plugin_backend_function(                                                      \
                reinterpret_cast<const void*>(&keldo_plg_get_version),                                       \
                KELDO_PLUGIN_BACKEND_CREATE_IMPLEMENTATION));                                                \
        return create(callbacks, values);                                                                    \
    }                                                                                                        \
    }                                                                                                        \
    BOOST_DLL_ALIAS(keldo_plg_get_version, get_version)                                                      \
    BOOST_DLL_ALIAS(keldo_plg_set_singletons, set_singletons)                                                \
    BOOST_DLL_ALIAS(keldo_plg_get_component_info, get_component_info)                                        \
    BOOST_DLL_ALIAS(keldo_plg_create_plugin_component_implementation, create_plugin_component_implementation)

// The factory that the host keeps offers one discoverer of the given name
// (a function returning it), which opens the back-end when it first
// discovers and passes every call on to the back-end factory's discoverer of
// that name.
#define KELDO_COMPONENT_PLUGIN_BACKEND_DISCOVERER(name_function)                                             \
    namespace                                                                                                \
    {                                                                                                        \
    std::shared_ptr<::keldo::res::Discoverer> keldo_plg_make_backend_discoverer()                            \
    {                                                                                                        \
        auto* create = reinterpret_cast<::keldo::cmp::plg::Create_discoverer_factory_function*>(             \
            ::keldo::cmp::plg::plugin_backend_function(                                                      \
                reinterpret_cast<const void*>(&keldo_plg_get_version),                                       \
                KELDO_PLUGIN_BACKEND_CREATE_DISCOVERER_FACTORY));                                            \
        void* created = create();                                                                            \
        if (!created)                                                                                        \
            throw ::keldo::Invalid_pointer();                                                                \
        const std::unique_ptr<::keldo::res::Discoverer_factory> factory(                                     \
            static_cast<::keldo::res::Discoverer_factory*>(created));                                        \
        for (auto& discoverer : factory->create_discoverers())                                               \
            if (discoverer && discoverer->name() == name_function())                                         \
                return discoverer;                                                                           \
        throw ::keldo::cmp::plg::Plugin_backend_error(                                                       \
            ::keldo::format("The plugin back-end offers no discoverer '%s'.", name_function()));             \
    }                                                                                                        \
    class Keldo_plg_backend_discoverer_factory final : public ::keldo::res::Discoverer_factory               \
    {                                                                                                        \
      public:                                                                                                \
        std::vector<std::shared_ptr<::keldo::res::Discoverer>> create_discoverers() override                 \
        {                                                                                                    \
            return {std::make_shared<::keldo::cmp::plg::Backend_discoverer>(                                 \
                name_function(), &keldo_plg_make_backend_discoverer)};                                       \
        }                                                                                                    \
    };                                                                                                       \
    void* keldo_plg_create_discoverer_factory()                                                              \
    {                                                                                                        \
        ::keldo::res::Discoverer_factory* created = new Keldo_plg_backend_discoverer_factory();              \
        return created;                                                                                      \
    }                                                                                                        \
    }                                                                                                        \
    BOOST_DLL_ALIAS(keldo_plg_create_discoverer_factory, create_discoverer_factory)

#define KELDO_COMPONENT_BACKEND(component_class)                                                             \
    extern "C" __attribute__((visibility("default"))) void*                                                  \
    keldo_backend_create_plugin_component_implementation(                                                    \
        ::keldo::cmp::plg::Plugin_callback_data callbacks,                                                   \
        const ::keldo::cmp::Property_id_to_value_map* values)                                                \
    {                                                                                                        \
        ::keldo::cmp::plg::Plugin_component_implementation* created =                                        \
            new component_class(callbacks, values);                                                          \
        return created;                                                                                      \
    }

#define KELDO_COMPONENT_BACKEND_DISCOVERER_FACTORY(factory_class)                                            \
    extern "C" __attribute__((visibility("default"))) void* keldo_backend_create_discoverer_factory()        \
    {                                                                                                        \
        ::keldo::res::Discoverer_factory* created = new factory_class();                                     \
        return created;                                                                                      \
    }
