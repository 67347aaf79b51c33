#include "keldo/util/app/heap_thresholds.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace keldo::util::app
{

namespace
{
#if defined(__GLIBC__)
// glibc's own starting value: larger blocks get a mapping of their own and go
// back whole when freed. (32 MiB, which keeps video frames in the arenas,
// cost the same CPU time in the camera pipeline and kept more resident.)
constexpr int mmap_threshold = 128 << 10;
// A free arena top beyond this goes back to the system at once.
constexpr int trim_threshold = 1 << 20;

bool set_by_environment(const char* variable, const char* tunable)
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return std::getenv(variable) || (tunables && std::strstr(tunables, tunable));
}

bool thresholds_set_by_environment()
{
    return set_by_environment("MALLOC_TRIM_THRESHOLD_", "glibc.malloc.trim_threshold") ||
           set_by_environment("MALLOC_MMAP_THRESHOLD_", "glibc.malloc.mmap_threshold");
}
#endif
} // namespace

void fix_heap_thresholds()
{
#if defined(__GLIBC__)
    if (thresholds_set_by_environment())
        return;
    mallopt(M_MMAP_THRESHOLD, mmap_threshold);
    mallopt(M_TRIM_THRESHOLD, trim_threshold);
#endif
}

void limit_heap_arenas(int arenas)
{
#if defined(__GLIBC__)
    if (set_by_environment("MALLOC_ARENA_MAX", "glibc.malloc.arena_max"))
        return;
    mallopt(M_ARENA_MAX, arenas);
#else
    (void)arenas;
#endif
}

} // namespace keldo::util::app
