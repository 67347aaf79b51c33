#include "keldo/pb/protobuf_log.h"

#include "keldo/log/logger.h"

#include <google/protobuf/stubs/logging.h>

namespace keldo::pb
{
namespace
{

void handle_protobuf_line(google::protobuf::LogLevel level, const char* file, int line,
                          const std::string& message)
{
    log_protobuf_line(static_cast<int>(level), file ? file : "", line, message);
}

// Before any schema can be loaded: the warnings come when the descriptors
// are first built, lazily, from whichever module uses them first.
[[maybe_unused]] const bool routed = (route_protobuf_log(), true);

} // namespace

void route_protobuf_log()
{
    google::protobuf::SetLogHandler(&handle_protobuf_line);
}

void log_protobuf_line(int level, const std::string& file, int line, const std::string& text)
{
    const log::Severity severity =
        level >= google::protobuf::LOGLEVEL_ERROR ? log::Severity::Error : log::Severity::Debug;
    log::log_message(log::Log_record_header(severity),
                     "libprotobuf " + file + ":" + std::to_string(line) + ": " + text);
}

} // namespace keldo::pb
