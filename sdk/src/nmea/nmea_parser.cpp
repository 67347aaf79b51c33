#include "nmea/nmea_parser.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace nmea
{

std::uint64_t next_event_handler_id()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

namespace
{

bool is_alphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool all_alphanumeric(const std::string& text)
{
    for (const char c : text)
        if (!is_alphanumeric(c))
            return false;
    return true;
}

bool is_parameter_character(char c)
{
    return is_alphanumeric(c) || c == '-' || c == '.';
}

NumberConversionError left_over(const char* function, const std::string& text, char rest)
{
    return NumberConversionError(std::string("NumberConversionError: ") + function + " error in argument \"" +
                                 text + "\", '" + rest + "' is not a number.");
}

// The C conversions follow the process locale; NMEA numbers always use '.'.
locale_t c_locale()
{
    static const locale_t locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

std::int64_t parseInt(const std::string& text, int base)
{
    if (text.empty())
        return 0;
    char* end = nullptr;
    const long long value = ::strtoll_l(text.c_str(), &end, base, c_locale());
    if (end != text.c_str() + text.size())
        throw left_over("parseInt()", text, *end);
    return value;
}

double parseDouble(const std::string& text)
{
    if (text.empty())
        return 0.0;
    char* end = nullptr;
    const double value = ::strtod_l(text.c_str(), &end, c_locale());
    if (end != text.c_str() + text.size())
        throw left_over("parseDouble()", text, *end);
    return value;
}

double degrees_from_nmea(const std::string& value, const std::string& hemisphere)
{
    const double v = parseDouble(value);
    const double d = std::trunc(v / 100.0);
    double degrees = d + (v - 100.0 * d) / 60.0;
    if (!hemisphere.empty() && (hemisphere[0] == 'S' || hemisphere[0] == 'W'))
        degrees = -degrees;
    return degrees;
}

void NMEAParser::set_handler(const std::string& name, Handler handler)
{
    handlers_.erase(name);
    handlers_.emplace(name, std::move(handler));
}

void NMEAParser::parse_line(const std::string& line)
{
    if (line.empty())
        return;
    std::string text = line;
    if (text.back() == '\n')
    {
        text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    const auto dollar = text.rfind('$');
    if (dollar == std::string::npos)
        return;

    NMEASentence sentence;
    const auto star = text.find_last_of('*');
    if (star != std::string::npos && star > dollar)
    {
        std::uint8_t sum = 0;
        for (std::size_t i = dollar + 1; i < star; ++i)
            sum ^= static_cast<std::uint8_t>(text[i]);
        sentence.checksum_computed = sum;
    }

    std::string compact;
    compact.reserve(text.size());
    for (const char c : text)
        if (c != ' ' && c != '\t')
            compact.push_back(c);

    try
    {
        split_sentence(sentence, compact);
    }
    catch (const NMEAParseError&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error(std::string(" >> NMEA Parser Internal Error: Indexing error?... ") +
                                 e.what());
    }

    if (!sentence.valid)
    {
        std::string shown = sentence.text;
        if (shown.size() > 35)
            shown = shown.substr(0, 35) + "...";
        throw NMEAParseError("[ERROR] Invalid text. (\"" + shown + "\")", sentence);
    }

    onSentence.fire(sentence);

    const auto handler = handlers_.find(sentence.name);
    if (handler != handlers_.end())
        handler->second(sentence);
}

void NMEAParser::split_sentence(NMEASentence& sentence, const std::string& text)
{
    sentence.valid = false;
    if (text.empty())
        return;
    sentence.text = text;

    const auto dollar = text.rfind('$');
    if (dollar == std::string::npos)
        return;
    const std::string s = text.substr(dollar + 1);
    const bool has_star = s.find('*') != std::string::npos;

    const auto comma = s.find(',');
    if (comma == std::string::npos)
    {
        if (s.empty() || !all_alphanumeric(s))
            return;
        sentence.name = s;
        sentence.parameters.clear();
        sentence.valid = true;
        return;
    }
    if (comma == 0)
        return;
    sentence.name = s.substr(0, comma);
    if (!all_alphanumeric(sentence.name))
        return;
    sentence.parameters.clear();
    if (comma == s.size() - 1)
    {
        sentence.parameters.emplace_back();
        sentence.valid = true;
        return;
    }

    const std::string p = s.substr(comma + 1);
    std::size_t begin = 0;
    while (begin < p.size())
    {
        const auto next = p.find(',', begin);
        if (next == std::string::npos)
        {
            sentence.parameters.push_back(p.substr(begin));
            break;
        }
        sentence.parameters.push_back(p.substr(begin, next - begin));
        begin = next + 1;
    }

    if (p.back() == ',')
    {
        if (has_star)
            return;
        sentence.parameters.emplace_back();
    }
    else
    {
        std::string& last = sentence.parameters.back();
        const auto star = last.rfind('*');
        if (star != std::string::npos)
        {
            if (star == last.size() - 1)
                throw NMEAParseError("[ERROR] Checksum '*' character at end, but no data.", sentence);
            sentence.checksum_text = last.substr(star + 1);
            last.erase(star);
            try
            {
                sentence.checksum_value =
                    static_cast<std::uint8_t>(parseInt(sentence.checksum_text, 16) & 0xFF);
            }
            catch (const NumberConversionError&)
            {
                throw NMEAParseError(
                    "[ERROR] parseInt() error. Parsed checksum string was not readable as hex. (\"" +
                        sentence.checksum_text + "\")",
                    sentence);
            }
            sentence.checksum_read = true;
        }
    }

    for (std::size_t i = 0; i < sentence.parameters.size(); ++i)
    {
        for (const char c : sentence.parameters[i])
        {
            if (!is_parameter_character(c))
            {
                sentence.valid = false;
                throw NMEAParseError("[ERROR] Invalid character (non-alpha-num) in parameter " +
                                         std::to_string(i) + " (from 0): \"" + sentence.parameters[i] + "\"",
                                     sentence);
            }
        }
    }
    sentence.valid = true;
}

} // namespace nmea
