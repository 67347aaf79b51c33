// A cap on a process's address space, for tests of what a setting may make a
// process allocate: past the cap an allocation fails instead of taking the
// machine's memory. AddressSanitizer reserves its shadow memory as address
// space, so its builds run without the cap.
#pragma once

#include "support/resident_memory.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace keldo::test
{

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_can_be_capped = false;
#else
constexpr bool address_space_can_be_capped = true;
#endif

// Lets the process (0: this one) grow by the bytes beyond its present size;
// whether the cap is set.
inline bool cap_address_space(std::size_t growth, pid_t pid = 0)
{
    if (!address_space_can_be_capped)
        return false;
    const std::size_t size = detail::status_bytes("VmSize", pid == 0 ? "self" : std::to_string(pid));
    if (size == 0)
        return false;
    const rlimit limit{size + growth, size + growth};
    return ::prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

} // namespace keldo::test
