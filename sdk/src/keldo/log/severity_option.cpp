/*
 * Lets Boost.Program_options take a severity as an option value: the help text is assembled from
 * the severity table, and validate parses the value through the stream operator, so both follow
 * the same storage texts.
 */
#include "keldo/log/severity_option.h"

#include "keldo/exception.h"

#include <boost/program_options/value_semantic.hpp>

#include <sstream>

namespace keldo::log
{

std::string severity_option_description(const std::string& description)
{
    Message_text text = format("%s:", description);
    const auto& table = severity_table();
    for (const auto value : table.values())
    {
        // The tab marks the column to which the library indents wrapped lines of this paragraph.
        text = format("%s\n  %s: \t%s: %s", text, table.storage_text(value), table.display_text(value),
                      table.description(value));
    }
    return text.text;
}

void add_severity_option(boost::program_options::options_description_easy_init& adder, const char* name,
                         const std::string& description)
{
    adder(name, boost::program_options::value<Severity>(), severity_option_description(description).c_str());
}

void validate(boost::any& value, const std::vector<std::string>& tokens, Severity*, int)
{
    // Throws when the option already has a value, so giving it twice is an error.
    boost::program_options::validators::check_first_occurrence(value);
    const std::string& token = boost::program_options::validators::get_single_string(tokens);
    std::istringstream in(token);
    Severity severity = Severity::Info;
    // Only an empty or blank token gets here; an unknown word already throws inside the operator.
    if (!(in >> severity))
    {
        throw Bad_enum_storage_string(token);
    }
    value = severity;
}

} // namespace keldo::log
