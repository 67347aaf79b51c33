// An HTTP head's fields as gSOAP reads them, for the oracles of the targets
// that hand gSOAP HTTP messages. gSOAP ends a line at CR LF, goes on with the
// line before when a line begins with a space or tab (the blank kept), takes
// a field's name as the text before the line's first ':' and compares it
// with the names it knows by soap_tag_cmp: letters in any case, each '-' of
// the known name standing for any byte, a '"' ending the text. So
// "Transfer_Encoding" and "TransferwEncoding" are its Transfer-Encoding.
#pragma once

#include <stdsoap2.h>

#include <optional>
#include <string>
#include <vector>

namespace keldo::fuzz
{

// The lines of a head (up to its empty line, not included) as gSOAP joins
// them; none for a head with a CR or LF that is not part of a CR LF, or a
// NUL, which gSOAP reads in ways these oracles do not judge (it drops the
// byte after a lone CR).
inline std::optional<std::vector<std::string>> gsoap_head_lines(const std::string& head)
{
    for (std::size_t i = 0; i < head.size(); ++i)
        if (head[i] == '\0' || (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) ||
            (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')))
            return std::nullopt;
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin <= head.size();)
    {
        std::size_t end = head.find("\r\n", begin);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(begin, end - begin);
        if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
            lines.back() += line;
        else
            lines.push_back(std::move(line));
        begin = end + 2;
    }
    return lines;
}

// The values (the text after the colon, as it stands) of the fields that
// gSOAP reads as `name`, in their order; the first line is no field.
inline std::vector<std::string> gsoap_field_values(const std::vector<std::string>& lines, const char* name)
{
    std::vector<std::string> values;
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string::npos)
            continue;
        if (soap_tag_cmp(lines[i].substr(0, colon).c_str(), name) == 0)
            values.push_back(lines[i].substr(colon + 1));
    }
    return values;
}

} // namespace keldo::fuzz
