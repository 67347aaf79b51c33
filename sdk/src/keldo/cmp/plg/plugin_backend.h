// A plugin whose components need large libraries (codecs, vision, device
// layers) keeps that code in a back-end library beside its plugin file, so
// that loading the plugin to offer its components maps only the plugin
// itself: the back-end and the libraries it needs are mapped when the first
// component or discoverer of that plugin is made.
//
// The back-end of ".../keldo_cmp_plg_<name>.so" is ".../keldo_cmp_plg_<name>.backend"
// (not a ".so" file, so the plugin search never tries it as a plugin). It is
// opened once per process and stays loaded until the process ends: objects
// that its code made may be held anywhere, long after the plugin that made
// them is let go, so its code is never unmapped under them.
#pragma once

#include "keldo/exception.h"

#include <filesystem>

namespace keldo::cmp::plg
{

// Default visibility: plugins built with hidden visibility catch it.
#pragma GCC visibility push(default)
KELDO_OPEN_EXCEPTION(Plugin_backend_error, Exception, "keldo::cmp::plg");
#pragma GCC visibility pop

// The back-end file of the library that holds `address` (any function or
// object of that library).
std::filesystem::path plugin_backend_path(const void* address);

// The function `name` of the back-end beside the library that holds
// `address`; the back-end is opened on the first call (under the process's
// library load lock). Throws Plugin_backend_error, naming the file and the
// loader's reason, when the back-end cannot be opened or lacks the function.
void* plugin_backend_function(const void* address, const char* name);

} // namespace keldo::cmp::plg
