// The CPU time that another process (the service a test started) has used,
// or this one with the children it runs.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// Seconds of user and system time of the calling thread.
inline double this_thread_cpu_seconds()
{
    timespec cpu{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) != 0)
        return 0;
    return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
}

// Seconds of user and system time of this process, of its children that
// still run and of those it has waited for (a child that ends is counted
// once it is waited for).
inline double cpu_seconds_with_children()
{
    double seconds = cpu_seconds(::getpid());
    rusage ended{};
    if (::getrusage(RUSAGE_CHILDREN, &ended) == 0)
        seconds += static_cast<double>(ended.ru_utime.tv_sec + ended.ru_stime.tv_sec) +
                   static_cast<double>(ended.ru_utime.tv_usec + ended.ru_stime.tv_usec) * 1e-6;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::ifstream children(task.path() / "children");
        for (pid_t child = 0; children >> child;)
            seconds += cpu_seconds(child);
    }
    return seconds;
}

} // namespace keldo::test
