// Reading date-time texts with a time zone in a fixed format, as the
// presentation layer receives them ("%Y-%m-%dT%H:%M:%s%ZP").
#pragma once

#include <boost/date_time/local_time/local_time.hpp>

#include <memory>
#include <sstream>
#include <string>

namespace keldo::util
{

// A text reader in the classic locale with a date-time input facet of the format.
std::unique_ptr<std::istringstream> make_local_time_reader(const char* format);

// Reads one local date-time from the text (with ".0" appended when it has no
// "."); not-a-date-time, and the reader failed, when the text does not match.
boost::local_time::local_date_time read_local_time(std::istringstream& reader, const std::string& text);

} // namespace keldo::util
