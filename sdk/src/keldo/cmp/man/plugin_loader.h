// The plugin host's search: finds component plugin libraries below search
// paths, loads them and registers their component types and discoverer
// factories into the registry being built.
#pragma once

#include "keldo/cmp/man/component_registry.h"

#include <filesystem>

namespace keldo::cmp::man
{

// A file goes to load_plugin_library; a folder is searched to any depth, each
// folder once, so that links that lead back into the walk end. Errors of the
// file system while reading a status or listing a folder reach the caller.
void search_plugin_path(const std::filesystem::path& path, Component_registry& registry);

// Loads one ".so" file that is a regular file; other files are ignored. A
// library that is no plugin of this host's interface, or whose loading
// throws, is logged at Debug and contributes nothing more; what it added to
// the registry before it threw stays.
void load_plugin_library(const std::filesystem::path& path, Component_registry& registry);

} // namespace keldo::cmp::man
