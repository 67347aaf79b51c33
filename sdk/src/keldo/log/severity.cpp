#include "keldo/log/severity.h"

#include "keldo/exception.h"

#include <istream>
#include <ostream>
#include <string>

namespace keldo::log
{

namespace
{
const char* const storage_texts[] = {"Debug", "Info", "Warning", "Error", "Fatal"};
}

std::ostream& operator<<(std::ostream& out, Severity severity)
{
    const auto value = static_cast<std::int32_t>(severity);
    if (value >= 0 && value < 5)
    {
        return out << storage_texts[value];
    }
    return out << value;
}

std::istream& operator>>(std::istream& in, Severity& severity)
{
    std::string word;
    if (!(in >> word))
    {
        return in;
    }
    for (std::int32_t value = 0; value < 5; ++value)
    {
        if (word == storage_texts[value])
        {
            severity = static_cast<Severity>(value);
            return in;
        }
    }
    throw Bad_enum_storage_string(word);
}

} // namespace keldo::log
