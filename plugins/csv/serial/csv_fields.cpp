/*
 * Turns one line of text into numbers and picks out the wanted ones. convert_fields splits the
 * line with split_fields, reads each field with strtod and gives up on the whole line at the first
 * field it cannot read. select_values then works on the numbers alone and catches the exception of
 * at for each index outside them, so one bad index costs one value and not the line.
 */
#include "csv_fields.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <stdexcept>

namespace keldo::cmp::plg::csv::serial
{

std::vector<std::string> split_fields(const std::string& line, const std::string& delimiter)
{
    const auto separates = [&](char c) { return delimiter.find(c) != std::string::npos; };
    std::vector<std::string> fields;
    std::string field;
    std::size_t i = 0;
    while (i < line.size())
    {
        if (separates(line[i]))
        {
            fields.push_back(std::move(field));
            field.clear();
            while (i < line.size() && separates(line[i]))
                ++i;
            continue;
        }
        field.push_back(line[i]);
        ++i;
    }
    fields.push_back(std::move(field));
    return fields;
}

std::optional<std::vector<double>> convert_fields(const std::string& line, const std::string& delimiter)
{
    // Made once, on first use, and kept. Under a process locale with a decimal comma, plain strtod
    // would read "1.5" as 1.
    static const locale_t c_locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    std::vector<double> values;
    for (const std::string& field : split_fields(line, delimiter))
    {
        char* end = nullptr;
        // strtod sets errno on a range error but never clears it, so an old ERANGE would refuse a
        // good field.
        errno = 0;
        const double value = ::strtod_l(field.c_str(), &end, c_locale);
        if (end == field.c_str() || errno == ERANGE)
            return std::nullopt;
        values.push_back(value);
    }
    return values;
}

namespace
{

// The text of a failed checked index, the same on every standard library.
double at(const std::vector<double>& values, std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= values.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return values[static_cast<std::size_t>(index)];
}

} // namespace

std::vector<double> select_values(const std::vector<double>& fields, const std::vector<std::int32_t>& indices,
                                  const std::function<void(const std::string& what)>& skipped)
{
    std::vector<double> values;
    for (const std::int32_t index : indices)
    {
        try
        {
            values.push_back(at(fields, index));
        }
        catch (const std::out_of_range& e)
        {
            if (skipped)
                skipped(e.what());
        }
    }
    return values;
}

} // namespace keldo::cmp::plg::csv::serial
