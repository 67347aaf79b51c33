/*
 * Keeps the texts of the severities in one table and streams through it: output looks up the
 * storage text and input maps a word back, so the five listed severities survive a round trip.
 */
#include "keldo/log/severity.h"

#include <istream>
#include <ostream>
#include <string>

namespace keldo::log
{

const Enum_info& severity_table()
{
    static const Enum_info table = []
    {
        Enum_info info;
        info.add(Severity::Debug, "Debug", "Debug", "Sporadic normal events.");
        info.add(Severity::Info, "Info", "Information", "Interesting events.");
        info.add(Severity::Warning, "Warning", "Warning", "Unusual events.");
        info.add(Severity::Error, "Error", "Error", "Error events.");
        info.add(Severity::Fatal, "Fatal", "Fatal", "Errors from which cannot be recovered.");
        return info;
    }();
    return table;
}

std::ostream& operator<<(std::ostream& out, Severity severity)
{
    const auto& table = severity_table();
    // A value outside the table, such as 7 from a cast, is written as its number.
    if (table.contains(severity))
    {
        return out << table.storage_text(severity);
    }
    return out << static_cast<std::int32_t>(severity);
}

std::istream& operator>>(std::istream& in, Severity& severity)
{
    std::string word;
    // Without a word to read, the stream is left failed and the severity unchanged.
    if (in >> word)
    {
        severity = severity_table().enum_from_storage_string<Severity>(word);
    }
    return in;
}

} // namespace keldo::log
