// Counting captured log lines by severity and message.
#pragma once

#include "support/captured_log.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{

// The number of single-occurrence lines ("[<severity>] [1x] <message>") captured so far.
inline int count_lines(const Captured_log& log, const std::string& severity, const std::string& message)
{
    const auto lines = log.lines();
    const std::string tail = "[" + severity + "] [1x] " + message;
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& line) {
                                              return line.size() >= tail.size() &&
                                                     line.compare(line.size() - tail.size(), tail.size(),
                                                                  tail) == 0;
                                          }));
}

} // namespace keldo::test

namespace keldo::test
{

// The lines of a program's output that hold the text.
inline std::vector<std::string> lines_with(const std::string& output, const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

// What a flood of one kind may leave in the output: a few lines, the first
// told whole and the last with the count (of a throttle's closing or
// interval line). Empty when it holds, else what is wrong.
inline std::string flood_report_problem(const std::string& output, const std::string& text,
                                        std::size_t most_lines = 4)
{
    const auto found = lines_with(output, text);
    std::string all;
    for (const auto& line : found)
        all += "\n  " + line;
    if (found.empty())
        return "no line holds \"" + text + "\"";
    if (found.size() > most_lines)
        return std::to_string(found.size()) + " lines hold \"" + text + "\":" + all.substr(0, 4000);
    if (found.size() < 2 || (found.back().find(" in all") == std::string::npos &&
                             found.back().find(" so far") == std::string::npos))
        return "the last line tells no count:" + all;
    return std::string();
}

} // namespace keldo::test
