// How many more descriptors the process may open, counted as the kernel
// counts when it refuses one (EMFILE): the numbers below the soft limit of
// open files that no open descriptor holds. A server asks before it hands a
// client to a library that needs descriptors of its own for it and cannot do
// without them (GLib aborts the process when it cannot make a wake-up pipe).
#pragma once

#include <cstddef>

namespace keldo::net
{

/// The descriptors still free; the largest size_t when there is no limit.
std::size_t free_descriptors();

} // namespace keldo::net
