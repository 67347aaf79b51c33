// Durations of program options: read in hours:minutes:seconds form and
// checked for their sign.
#pragma once

#include "keldo/util/valid_wrapper.h"

#include <boost/date_time/posix_time/posix_time_duration.hpp>

#include <string>

namespace keldo::util
{

using Time_duration = boost::posix_time::time_duration;

class Nonnegative_time_duration_validator
{
  public:
    bool check(const Time_duration& duration);
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

class Positive_time_duration_validator
{
  public:
    bool check(const Time_duration& duration);
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

using Nonnegative_time_duration = Valid_wrapper<Time_duration, Nonnegative_time_duration_validator>;
using Positive_time_duration = Valid_wrapper<Time_duration, Positive_time_duration_validator>;

// Hours, minutes and seconds with two digits each and a fractional part only
// when there is one: 00:00:05 for five seconds.
std::string duration_text(const Time_duration& duration);

// The text above, and the hours:minutes:seconds form read back ("-" before a
// negative duration); any other text throws
// boost::program_options::invalid_option_value.
template <> struct Valid_value_io<Time_duration>
{
    static std::string text(const Time_duration& duration) { return duration_text(duration); }
    static Time_duration parse(const std::string& text);
};

} // namespace keldo::util
