// The process-wide logger on Boost.Log and the record header through which code logs.
#pragma once

#include "keldo/log/severity.h"
#include "keldo/message_text.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace keldo::log
{

// One logger per process; every module logs through it into the one logging core.
class Logger
{
  public:
    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The singleton; the first call also adds the core's global attributes
    // ("LineID", "TimeStamp", "ProcessID", "ThreadID").
    static std::shared_ptr<Logger> instance();
    // Owners of the live logger (0 when none is alive).
    static long use_count();

    // Emits one record with the given severity and multiplicity (how many
    // occurrences the record stands for).
    void log(int severity, unsigned multiplicity, const std::string& text);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What a call site states about a record before it hands over the text.
struct Log_record_header
{
    Log_record_header() = default;
    Log_record_header(Severity severity) : severity(static_cast<std::int32_t>(severity)) {}

    bool enabled = true;
    std::int32_t severity = static_cast<std::int32_t>(Severity::Info);
    std::uint32_t multiplicity = 1;
};

// Logs the text through the logger unless the header is disabled.
void log_message(const Log_record_header& header, const std::string& text);
void log_message(const Log_record_header& header, const Message_text& text);
void log_message(const Log_record_header& header, const char* text);

// Logs "Exception: <what()>"; a null what() throws keldo::Invalid_pointer.
void log_exception(const Log_record_header& header, const std::exception& e);

// "%s: %s" of the two texts: a module's prefix and its text.
Message_text join_with_colon(const std::string& prefix, const std::string& text);

} // namespace keldo::log

// Logs a finished text at a severity: KELDO_LOG(Warning, text).
#define KELDO_LOG(severity, text)                                                                            \
    ::keldo::log::log_message(::keldo::log::Log_record_header(::keldo::log::Severity::severity), (text))
