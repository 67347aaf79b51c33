/*
 * Asks glibc to trim its heap; without glibc it does nothing.
 */
#include "keldo/util/free_memory.h"

#include <malloc.h>

namespace keldo::util
{

void return_free_memory() noexcept
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace keldo::util
