// Counting captured log lines by severity and message.
#pragma once

#include "support/captured_log.h"

#include <algorithm>
#include <string>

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
