#include "keldo/leg/db/date_time_text.h"

#include <cctype>
#include <locale>
#include <regex>

namespace keldo::leg::db
{

namespace lt = boost::local_time;

Date_time_reader::Date_time_reader()
{
    stream_.imbue(
        std::locale(std::locale::classic(), new lt::local_time_input_facet("%Y-%m-%dT%H:%M:%s%ZP")));
}

namespace
{

// Boost's reader trusts its input: long digit runs overflow its field
// conversions and a malformed zone rule reads past the end of its tokens. A
// text is given to it only when it has the shape of the form: the date and
// time with an optional fraction, then an optional POSIX zone.
bool has_the_form(const std::string& text)
{
    static const std::regex form(
        R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,18})?)"
        R"(([A-Za-z]{3,10}[+-]?\d{1,2}(:\d{2}){0,2})"
        R"(([A-Za-z]{3,10}([+-]?\d{1,2}(:\d{2}){0,2})?)"
        R"(((,(M\d{1,2}\.\d\.\d|J\d{1,3}|\d{1,3})(/\d{1,2}(:\d{2}){0,2})?){2})?)?)?)");
    return std::regex_match(text, form);
}

} // namespace

lt::local_date_time Date_time_reader::read_form(const std::string& text)
{
    lt::local_date_time result(boost::date_time::not_a_date_time);
    if (!has_the_form(text))
        return result;
    stream_.clear();
    // Without fraction digits the seconds do not read: ".0" is appended.
    stream_.str(text.find('.') == std::string::npos ? text + ".0" : text);
    stream_ >> result;
    if (stream_.fail())
        return lt::local_date_time(boost::date_time::not_a_date_time);
    return result;
}

lt::local_date_time Date_time_reader::read(const std::string& text)
{
    lt::local_date_time result = read_form(text);
    if (result.is_not_a_date_time())
    {
        const std::string converted = from_postgresql_form(text);
        if (!converted.empty())
            result = read_form(converted);
    }
    return result;
}

std::string from_postgresql_form(const std::string& text)
{
    // "YYYY-MM-DD HH:MM:SS[.fraction]±HH[:MM[:SS]]"
    const auto digits = [&](std::size_t from, std::size_t count)
    {
        if (from + count > text.size())
            return false;
        for (std::size_t i = from; i < from + count; ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
        return true;
    };
    if (text.size() < 22 || !digits(0, 4) || text[4] != '-' || !digits(5, 2) || text[7] != '-' ||
        !digits(8, 2) || text[10] != ' ' || !digits(11, 2) || text[13] != ':' || !digits(14, 2) ||
        text[16] != ':' || !digits(17, 2))
        return std::string();
    std::size_t position = 19;
    std::string seconds = text.substr(17, 2);
    if (position < text.size() && text[position] == '.')
    {
        const std::size_t start = position++;
        while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])))
            ++position;
        seconds += text.substr(start, position - start);
    }
    else
        seconds += ".0";
    if (position >= text.size() || (text[position] != '+' && text[position] != '-') ||
        !digits(position + 1, 2))
        return std::string();
    // Boost's POSIX zones count east of UTC as positive, as PostgreSQL does.
    std::string zone = "UTC" + text.substr(position, 3);
    position += 3;
    if (position < text.size())
    {
        if (text[position] != ':' || !digits(position + 1, 2))
            return std::string();
        zone += text.substr(position, 3);
        position += 3;
        if (position < text.size())
        {
            if (text[position] != ':' || !digits(position + 1, 2) || position + 3 != text.size())
                return std::string();
            zone += text.substr(position, 3);
        }
    }
    return text.substr(0, 10) + "T" + text.substr(11, 6) + seconds + zone;
}

} // namespace keldo::leg::db
