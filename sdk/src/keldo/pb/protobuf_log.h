// libprotobuf's own log lines go through the process's logger instead of
// straight to standard error.
#pragma once

#include <string>

namespace keldo::pb
{

// The severity that a line of libprotobuf's gets: its informational lines
// and warnings (for example the unit schema's two enumeration values that
// differ only in case, which it warns about whenever the schema is loaded)
// at Debug, its errors at Error. Installed when the SDK library is loaded.
void route_protobuf_log();

// Logs one line of libprotobuf's as the handler does (level: its LogLevel).
void log_protobuf_line(int level, const std::string& file, int line, const std::string& text);

} // namespace keldo::pb
