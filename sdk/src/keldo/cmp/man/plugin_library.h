// Loading a component plugin library and checking that it speaks the host's
// plugin interface.
#pragma once

#include "keldo/ext/bst/dll/plugin_object_deleter.h"

#include <boost/dll/shared_library.hpp>

#include <filesystem>

namespace keldo::cmp::man
{

// Loads the library (default mode) into a new shared holder. When the last
// reference goes, the observers that plugins connected to the credentials
// manager subject are disconnected before the library is unloaded. A failing
// load throws Boost.DLL's exception.
ext::bst::dll::Shared_library load_plugin_shared_library(const std::filesystem::path& path);

// All four required entry points resolve and get_version returns 8.
bool supports_plugin_interface(const boost::dll::shared_library& library);

} // namespace keldo::cmp::man
