// The stand-in player library's own log level: which of its own lines it
// writes (FFmpeg's lines go through FFmpeg's log bridge and its level).
#pragma once

namespace keldo::ext::qtav
{

enum LogLevel
{
    LogOff = 0,
    LogDebug = 1,
    LogWarning = 2,
    LogCritical = 3,
    LogFatal = 4,
    LogAll = 5,
};

// Process-wide; LogAll until set.
void setLogLevel(LogLevel level);
LogLevel logLevel();

// Whether a line of the level (LogDebug to LogFatal) is written now.
bool log_enabled(LogLevel level);

} // namespace keldo::ext::qtav
