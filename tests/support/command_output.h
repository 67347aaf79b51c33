// What a shell command prints, for tests that drive outside programs.
#pragma once

#include "support/child_descriptors.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace keldo::test
{

// What a shell command writes to its standard output, bytes as they are
// (empty when the shell cannot start). The shell gets the test's standard
// input and error and no other descriptor of the test's.
inline std::string command_bytes(const std::string& command)
{
    std::string out;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return out;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    const int spawned = spawn_child(child, "/bin/sh", actions, const_cast<char* const*>(argv), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned == 0)
    {
        char buffer[65536];
        for (;;)
        {
            const ssize_t n = ::read(ends[0], buffer, sizeof(buffer));
            if (n > 0)
                out.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    ::close(ends[0]);
    return out;
}

// The lines that the shell command writes to its standard output.
inline std::vector<std::string> command_output_lines(const std::string& command)
{
    std::vector<std::string> lines;
    std::istringstream in(command_bytes(command));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace keldo::test
