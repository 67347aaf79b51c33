// How many more descriptors the process may open, counted as the kernel
// counts when it refuses one (EMFILE): the numbers below the soft limit of
// open files that no open descriptor holds. A server asks before it hands a
// client to a library that needs descriptors of its own for it and cannot do
// without them (GLib aborts the process when it cannot make a wake-up pipe).
// The reserve holds for the whole process: every acceptor of the service
// pauses below it, so that no server's clients eat what another needs.
#pragma once

#include <cstddef>
#include <string>

namespace keldo::net
{

/// Descriptors that stay free for the rest of the process and for what the
/// libraries need for the clients they already hold (a wake-up pipe, a
/// thread's context, a media's): no server takes a client while fewer are
/// free.
constexpr std::size_t descriptor_reserve = 64;
/// The part of the reserve that the control port may still take: the
/// operator reaches a service whose peers have taken every descriptor down
/// to the reserve, and the control port's connections leave the libraries
/// the rest.
constexpr std::size_t control_reserve = descriptor_reserve / 2;

/// The descriptors still free; the largest size_t when there is no limit.
std::size_t free_descriptors();

/// Fewer than the reserve are free: the check of every server before it
/// takes a client, at a small cost that does not grow with the descriptors
/// open (the kernel's count of them where it gives one; near the reserve, or
/// without that count, free_descriptors() at most every 100 ms, with each
/// check since that found room taken as one descriptor more).
bool below_descriptor_reserve(std::size_t reserve = descriptor_reserve);

/// "fewer than 64 descriptors free": why a client was not served.
std::string below_reserve_reason(std::size_t reserve = descriptor_reserve);

} // namespace keldo::net
