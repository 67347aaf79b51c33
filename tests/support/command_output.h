// What a shell command prints, for tests that drive outside programs.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{

// What a shell command writes to its standard output, bytes as they are.
inline std::string command_bytes(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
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
