// Program options whose value is a severity.
#pragma once

#include "keldo/log/severity.h"

#include <boost/any.hpp>
#include <boost/program_options/options_description.hpp>

#include <string>
#include <vector>

namespace keldo::log
{

// The description followed by one line per severity: storage text, display
// text and what the severity is for.
std::string severity_option_description(const std::string& description);

// Adds an option with a Severity value and the description above.
void add_severity_option(boost::program_options::options_description_easy_init& adder, const char* name,
                         const std::string& description);

// Option parsing of a Severity: one storage text, case-sensitive; any other
// word throws keldo::Bad_enum_storage_string.
void validate(boost::any& value, const std::vector<std::string>& tokens, Severity*, int);

} // namespace keldo::log
