// Date-times of the legacy media database, read from their text: the form
// "<date>T<hours>:<minutes>:<seconds with fraction><POSIX time zone>" (for
// example "2021-03-04T05:06:07.25UTC+01"), and PostgreSQL's own output form
// of a time stamp with time zone ("2021-03-04 05:06:07.25+01").
#pragma once

#include <boost/date_time/local_time/local_time.hpp>

#include <sstream>
#include <string>

namespace keldo::leg::db
{

// Not to be shared between threads: it holds its own text stream.
class Date_time_reader
{
  public:
    Date_time_reader();

    // Not-a-date-time (without zone) for a text that reads in neither form.
    boost::local_time::local_date_time read(const std::string& text);

  private:
    boost::local_time::local_date_time read_form(const std::string& text);

    std::istringstream stream_;
};

// PostgreSQL's form turned into the first form; empty when the text is not in it.
std::string from_postgresql_form(const std::string& text);

} // namespace keldo::leg::db
