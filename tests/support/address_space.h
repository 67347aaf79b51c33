// A cap on a process's address space, for tests of what a setting may make a
// process allocate: past the cap an allocation fails instead of taking the
// machine's memory. AddressSanitizer reserves its shadow memory as address
// space, so its builds run without the cap.
#pragma once

#include "support/resident_memory.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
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

// Runs `run` in a child (fork) and hands back the failures it tells, empty
// when there are none; for runs that cap their own address space, so that an
// allocation beyond the cap ends the child and not the test. An exception
// that leaves `run` (std::bad_alloc among them) and a child that ends
// otherwise are failures too. Fork only from a test that has no threads yet.
inline std::string failures_in_child(const std::function<std::string()>& run)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return "no pipe to the child";
    const pid_t child = ::fork();
    if (child < 0)
        return "no child";
    if (child == 0)
    {
        ::close(ends[0]);
        std::string failures;
        try
        {
            failures = run();
        }
        catch (const std::bad_alloc&)
        {
            failures = "out of memory";
        }
        catch (const std::exception& e)
        {
            failures = std::string("exception: ") + e.what();
        }
        catch (...)
        {
            failures = "an exception";
        }
        for (std::size_t at = 0; at < failures.size();)
        {
            const ssize_t written = ::write(ends[1], failures.data() + at, failures.size() - at);
            if (written <= 0)
                break;
            at += static_cast<std::size_t>(written);
        }
        std::_Exit(0);
    }
    ::close(ends[1]);
    std::string told;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        told +=
            (told.empty() ? "" : "; ") + std::string("the child ended with status ") + std::to_string(status);
    return told;
}

} // namespace keldo::test
