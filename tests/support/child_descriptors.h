// The one way the shared fixtures start a program: it is handed its standard
// input, output and error and no other descriptor of the test's. A socket,
// pipe or file of the test that a child kept open would outlive the test's
// own close of it: a port a check bound for a moment would stay taken for
// the service it is handed to, a peer's listener would stay open, a pipe
// would never end.
//
// Closed on exec is not enough alone: a child holds a copy of every
// descriptor of the test from its fork until its exec. So a descriptor
// that must never reach a child (a port check's socket) is open only under
// child_start_mutex, and a child is started under it too: posix_spawn
// returns once the child has run its exec.
#pragma once

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace keldo::test
{

inline std::mutex& child_start_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// posix_spawn (posix_spawnp with search_path) with the actions, after which
// every descriptor above standard error is closed; 0 or the error number.
inline int spawn_child(pid_t& pid, const char* program, posix_spawn_file_actions_t& actions,
                       char* const argv[], char* const envp[], bool search_path = false)
{
    if (::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) != 0)
        return ENOMEM;
    const std::lock_guard<std::mutex> lock(child_start_mutex());
    return search_path ? ::posix_spawnp(&pid, program, &actions, nullptr, argv, envp)
                       : ::posix_spawn(&pid, program, &actions, nullptr, argv, envp);
}

} // namespace keldo::test
