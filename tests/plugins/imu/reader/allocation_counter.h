// Counts the allocations of operator new made while counting is on, on any
// thread (the program's operator new is replaced in allocation_counter.cpp).
#pragma once

namespace keldo::test
{

void count_allocations(bool on);
long counted_allocations();

} // namespace keldo::test
