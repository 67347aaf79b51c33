// The on/off value of program options: "on" and "off", compared exactly.
#pragma once

#include "keldo/enum_info.h"

#include <boost/any.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace keldo::po
{

enum class Enable_option : std::int32_t
{
    on = 0,
    off = 1
};

// "on" ("On", "Enable.") and "off" ("Off", "Disable."), built once.
const Enum_info& enable_option_table();

// The description, a colon and one line per value: storage text, display text
// and description.
std::string enable_option_description(const std::string& description);

// The storage text; a value outside the table throws std::out_of_range.
std::ostream& operator<<(std::ostream& out, Enable_option value);
// Reads one word that must be a storage text; any other word throws
// keldo::Bad_enum_storage_string.
std::istream& operator>>(std::istream& in, Enable_option& value);

// Option parsing of the value: one token, read as above.
void validate(boost::any& value, const std::vector<std::string>& tokens, Enable_option*, int);

} // namespace keldo::po
