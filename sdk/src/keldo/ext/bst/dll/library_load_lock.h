// One lock for every library load of the process. A library's constructors
// run inside the dynamic loader's lock, and some of them take locks of their
// own (GLib's module lock, for one), which other loaders (GStreamer's plugin
// loader) hold while they call the dynamic loader: two such loads at once
// take the two locks in opposite orders and wait for each other for good.
// Loads made under this lock never interleave.
#pragma once

#include <mutex>

namespace keldo::ext::bst::dll
{

// Held for the load only (the open and the library's constructors). It is
// recursive: a library's constructor may load another library.
std::unique_lock<std::recursive_mutex> lock_library_loads();

} // namespace keldo::ext::bst::dll
