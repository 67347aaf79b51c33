/*
 * Replaces the global operator new and delete with malloc and free, and adds to an atomic total on
 * each new while the switch is on. The total is never reset, so separate counted stretches add up.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace keldo::test
{

void count_allocations(bool on)
{
    counting = on;
}

long counted_allocations()
{
    return allocations;
}

} // namespace keldo::test
