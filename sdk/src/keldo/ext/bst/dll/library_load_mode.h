// How plugin and extension libraries are opened.
#pragma once

#include <boost/dll/shared_library_load_mode.hpp>

#include <cstdlib>

#include <dlfcn.h>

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

} // namespace keldo::ext::bst::dll
