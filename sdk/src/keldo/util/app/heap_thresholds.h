// A long-running program whose pipelines start and stop again and again must
// give back what a stopped pipeline freed, not keep it in the allocator.
#pragma once

namespace keldo::util::app
{

// Fixes glibc's trim and mmap thresholds at values of our own, unless the
// environment sets them (GLIBC_TUNABLES, MALLOC_TRIM_THRESHOLD_,
// MALLOC_MMAP_THRESHOLD_). Left to itself glibc raises both thresholds after
// each large block it frees from its own mapping (up to 32 MiB and 64 MiB),
// and then keeps the free top of every thread arena up to that size: every
// pipeline start's threads (encoders, streaming threads) leave a few MiB
// resident in one more arena, and the resident size climbs with each
// STOP/START. With the thresholds fixed (blocks from 128 KiB on in mappings
// of their own, as glibc starts out) the free top of an arena beyond 1 MiB is
// returned as it is freed. Called first in main, before any thread.
void fix_heap_thresholds();

// Bounds the number of glibc's heap arenas, unless the environment sets it
// (GLIBC_TUNABLES, MALLOC_ARENA_MAX). glibc gives each thread an arena of its
// own, up to eight per core, and what a thread freed in its arena stays
// there, broken up by the few blocks still held: a large message taken in
// turn by the threads of a pool (a list of thousands of devices that any
// client of a service can have it publish again) leaves its size resident in
// one more arena each time, until every thread has one. With a few arenas
// that the threads share, the same message again is made in memory that the
// last one freed. Called first in main, before any thread.
void limit_heap_arenas(int arenas);

} // namespace keldo::util::app
