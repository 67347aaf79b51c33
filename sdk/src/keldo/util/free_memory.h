// Gives the heap's free memory back to the system.
#pragma once

namespace keldo::util
{

// The free pages of every malloc arena go back to the system. A stopped
// pipeline leaves its memory free in the arenas of the threads that used it
// (GStreamer's streaming threads are new at every start), where it stays
// resident until those arenas are asked for as much again: without this,
// every restart adds its pipeline's memory to the service's resident size.
void return_free_memory() noexcept;

} // namespace keldo::util
