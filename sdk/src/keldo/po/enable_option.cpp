/*
 * Converts the on/off option value to and from text through one shared table, so that help text,
 * output and parsing use the same words. Option parsing runs from validate through operator>> to
 * the table lookup.
 */
#include "keldo/po/enable_option.h"

#include "keldo/exception.h"

#include <boost/program_options/value_semantic.hpp>

#include <istream>
#include <ostream>
#include <sstream>

namespace keldo::po
{

const Enum_info& enable_option_table()
{
    // Built on the first call, so other static initialisers may use it safely.
    static const Enum_info table = []
    {
        Enum_info made;
        made.add(Enable_option::on, "on", "On", "Enable.");
        made.add(Enable_option::off, "off", "Off", "Disable.");
        return made;
    }();
    return table;
}

std::string enable_option_description(const std::string& description)
{
    Message_text text = format("%s:", description);
    const auto& table = enable_option_table();
    for (const auto value : table.values())
    {
        // Each pass wraps the text so far; the value on adds the line "  on: \tOn: Enable.".
        text = format("%s\n  %s: \t%s: %s", text, table.storage_text(value), table.display_text(value),
                      table.description(value));
    }
    return text.text;
}

std::ostream& operator<<(std::ostream& out, Enable_option value)
{
    const auto& table = enable_option_table();
    if (!table.contains(value))
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return out << table.storage_text(value);
}

std::istream& operator>>(std::istream& in, Enable_option& value)
{
    std::string word;
    // With no word to read, the stream fails and value keeps its old content.
    if (in >> word)
        value = enable_option_table().enum_from_storage_string<Enable_option>(word);
    return in;
}

void validate(boost::any& value, const std::vector<std::string>& tokens, Enable_option*, int)
{
    // Throws when the option was already given, so a repeat cannot overwrite the first value.
    boost::program_options::validators::check_first_occurrence(value);
    const std::string& token = boost::program_options::validators::get_single_string(tokens);
    std::istringstream in(token);
    Enable_option parsed = Enable_option::off;
    // Catches an empty token, which fails the stream without throwing; an unknown word has already
    // thrown inside operator>>.
    if (!(in >> parsed))
        throw Bad_enum_storage_string(token);
    value = parsed;
}

} // namespace keldo::po
