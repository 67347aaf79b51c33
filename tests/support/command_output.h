// What a shell command prints, for tests that drive outside programs.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{

// The lines that the shell command writes to its standard output.
inline std::vector<std::string> command_output_lines(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[65536];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        ::pclose(pipe);
    }
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace keldo::test
