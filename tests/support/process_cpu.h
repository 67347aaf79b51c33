// The CPU time that another process (the service a test started) has used.
#pragma once

#include <sys/types.h>
#include <time.h>

namespace keldo::test
{

// Seconds of user and system time of all the process's threads, those that
// ended included; 0 when the process cannot be read.
inline double cpu_seconds(pid_t pid)
{
    clockid_t clock{};
    timespec cpu{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &cpu) != 0)
        return 0;
    return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
}

} // namespace keldo::test
