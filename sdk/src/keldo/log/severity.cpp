#include "keldo/log/severity.h"

#include "keldo/exception.h"

#include <istream>
#include <ostream>
#include <string>

namespace keldo::log
{

const Severity_entry (&severity_table())[5]
{
    static const Severity_entry table[5] = {
        {Severity::Debug, "Debug", "Debug", "Sporadic normal events."},
        {Severity::Info, "Info", "Information", "Interesting events."},
        {Severity::Warning, "Warning", "Warning", "Unusual events."},
        {Severity::Error, "Error", "Error", "Error events."},
        {Severity::Fatal, "Fatal", "Fatal", "Errors from which cannot be recovered."},
    };
    return table;
}

std::ostream& operator<<(std::ostream& out, Severity severity)
{
    for (const auto& entry : severity_table())
    {
        if (entry.value == severity)
        {
            return out << entry.storage_text;
        }
    }
    return out << static_cast<std::int32_t>(severity);
}

std::istream& operator>>(std::istream& in, Severity& severity)
{
    std::string word;
    if (!(in >> word))
    {
        return in;
    }
    for (const auto& entry : severity_table())
    {
        if (word == entry.storage_text)
        {
            severity = entry.value;
            return in;
        }
    }
    throw Bad_enum_storage_string(word);
}

} // namespace keldo::log
