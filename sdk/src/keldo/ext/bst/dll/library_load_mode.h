// How plugin and extension libraries are opened.
#pragma once

#include "keldo/ext/bst/dll/library_load_lock.h"

#include <boost/dll/shared_library_load_mode.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>

namespace keldo::ext::bst::dll
{

// In builds with AddressSanitizer, KELDO_KEEP_UNLOADED_LIBRARIES=1 in the
// environment keeps the code of a library that was let go mapped until the
// process ends, so that the leak report at exit can name the functions of an
// unloaded plugin that allocated what was lost. It is off by default: the
// tests that check that a library is unloaded, and the reports of a call into
// code already unloaded, need the normal behaviour. Other builds ignore it.
inline boost::dll::load_mode::type library_load_mode()
{
#if defined(__SANITIZE_ADDRESS__)
    const char* keep = std::getenv("KELDO_KEEP_UNLOADED_LIBRARIES");
    if (keep != nullptr && keep[0] == '1')
        return static_cast<boost::dll::load_mode::type>(RTLD_NODELETE);
#endif
    return boost::dll::load_mode::default_mode;
}

// Keeps the code of every library loaded now mapped until the process ends,
// whatever unloads follow. For work that may still be running inside a
// plugin when the plugins are let go: a thread left in a call that never
// returned would otherwise go on in unmapped code once the library is closed.
inline void keep_loaded_libraries_mapped()
{
    // Opens like any other load, so that it never interleaves with one.
    const auto loading = lock_library_loads();
    // The names first: the loader is not entered again while it lists.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data)
        {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    // Each handle taken once more with RTLD_NODELETE: the library is already
    // there, and now it stays.
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace keldo::ext::bst::dll
