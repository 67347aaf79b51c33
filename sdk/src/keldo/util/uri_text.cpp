#include "keldo/util/uri_text.h"

#include "keldo/exception.h"

namespace keldo::util
{

const Bijection<char, std::string>& uri_escape_table()
{
    static const Bijection<char, std::string> table = []
    {
        Bijection<char, std::string> made;
        made.insert('#', "23");
        made.insert('%', "25");
        made.insert('&', "26");
        made.insert('=', "3D");
        return made;
    }();
    return table;
}

std::string escape_uri_text(const std::string& text)
{
    const auto& table = uri_escape_table();
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text)
    {
        if (const std::string* code = table.find_second(c))
        {
            escaped += '%';
            escaped += *code;
        }
        else
            escaped += c;
    }
    return escaped;
}

std::string unescape_uri_text(const std::string& text)
{
    const auto& table = uri_escape_table();
    std::string plain;
    plain.reserve(text.size());
    std::string::size_type from = 0;
    for (auto at = text.find('%'); at != std::string::npos; at = text.find('%', from))
    {
        plain.append(text, from, at - from);
        const std::string code = text.substr(at + 1, 2);
        if (!table.contains_second(code))
            throw Validation_exception(format("Invalid escaped string '%s'.", text));
        plain += table.first(code);
        from = at + 3;
    }
    plain.append(text, from, std::string::npos);
    return plain;
}

std::string join_query_parameters(const std::list<std::pair<std::string, std::string>>& parameters)
{
    std::string query = "?";
    bool first = true;
    for (const auto& [key, value] : parameters)
    {
        if (!first)
            query += '&';
        first = false;
        query += escape_uri_text(key);
        query += '=';
        query += escape_uri_text(value);
    }
    return query;
}

} // namespace keldo::util
