/*
 * Filters log lines by one process-wide atomic level.
 */
#include "keldo/ext/qtav/log_level.h"

#include <atomic>

namespace keldo::ext::qtav
{
namespace
{
std::atomic<int> current_level{LogAll};
}

void setLogLevel(LogLevel level) { current_level.store(level); }

LogLevel logLevel() { return static_cast<LogLevel>(current_level.load()); }

bool log_enabled(LogLevel level)
{
    const int current = current_level.load();
    if (current == LogOff)
        return false;
    // LogAll has the highest number and needs its own test; LogWarning admits 2 to 4 but not
    // LogDebug.
    return current == LogAll || level >= current;
}

} // namespace keldo::ext::qtav
