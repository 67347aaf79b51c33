// Severities of log records and their texts.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace keldo::log
{

enum class Severity : std::int32_t
{
    Debug = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
    Fatal = 4
};

// Writes the storage text ("Debug", "Info", ...).
std::ostream& operator<<(std::ostream& out, Severity severity);

// Reads one word that must equal a storage text exactly; any other word throws
// keldo::Bad_enum_storage_string.
std::istream& operator>>(std::istream& in, Severity& severity);

// One row of the severity table.
struct Severity_entry
{
    Severity value;
    const char* storage_text;
    const char* display_text;
    const char* description;
};

// The severities in ascending value.
const Severity_entry (&severity_table())[5];

} // namespace keldo::log
