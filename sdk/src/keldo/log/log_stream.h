// A log record written with <<, for code that builds its text piece by piece
// (or through a function that writes to a std::ostream): the text goes to the
// logger as one record when the statement ends. What the SDK, plugins and
// extensions would otherwise print to standard output goes here instead.
#pragma once

#include "keldo/log/logger.h"

#include <ostream>
#include <sstream>

namespace keldo::log
{

class Log_stream
{
  public:
    explicit Log_stream(Severity severity) : severity_(severity) {}
    // Logs the text, without the line breaks around it; an empty text is not logged.
    ~Log_stream();
    Log_stream(const Log_stream&) = delete;
    Log_stream& operator=(const Log_stream&) = delete;

    template <typename T> Log_stream& operator<<(const T& value)
    {
        out_ << value;
        return *this;
    }
    // std::endl and std::flush: the line break is dropped at the end.
    Log_stream& operator<<(std::ostream& (*manipulator)(std::ostream&))
    {
        manipulator(out_);
        return *this;
    }

    // For functions that write to a stream.
    std::ostream& stream() { return out_; }

  private:
    Severity severity_;
    std::ostringstream out_;
};

} // namespace keldo::log

// A record written with <<: KELDO_LOG_STREAM(Debug) << "value " << value;
#define KELDO_LOG_STREAM(severity) ::keldo::log::Log_stream(::keldo::log::Severity::severity)
