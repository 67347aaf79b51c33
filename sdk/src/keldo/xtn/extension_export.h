// The two entry points of an extension library, exported with one line:
//     KELDO_EXTENSION(my::Extension_class)
// in one source file of the library, at global scope.
#pragma once

#include "keldo/xtn/extension.h"

#include <boost/dll/alias.hpp>

#include <cstdint>

#define KELDO_EXTENSION(extension_class)                                                                     \
    namespace                                                                                                \
    {                                                                                                        \
    std::uint32_t keldo_xtn_get_version()                                                                    \
    {                                                                                                        \
        return ::keldo::xtn::extension_interface_version;                                                    \
    }                                                                                                        \
    ::keldo::xtn::Extension* keldo_xtn_create_extension()                                                    \
    {                                                                                                        \
        return new extension_class();                                                                        \
    }                                                                                                        \
    }                                                                                                        \
    BOOST_DLL_ALIAS(keldo_xtn_get_version, get_version)                                                      \
    BOOST_DLL_ALIAS(keldo_xtn_create_extension, create_extension)
