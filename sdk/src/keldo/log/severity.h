// Severities of log records and their texts.
#pragma once

#include "keldo/enum_info.h"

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

// The severity table: storage text, display text and description of each
// severity, built once on first use.
const Enum_info& severity_table();

} // namespace keldo::log
