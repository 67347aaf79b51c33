#include "keldo/util/time_duration_validators.h"

#include <boost/date_time/posix_time/time_formatters.hpp>
#include <boost/date_time/posix_time/time_parsers.hpp>

#include <cctype>

namespace keldo::util
{

namespace
{
const std::string& negative_message()
{
    static const std::string text = "The duration must not be negative.";
    return text;
}

const std::string& not_positive_message()
{
    static const std::string text = "The duration must be strictly positive.";
    return text;
}
} // namespace

bool Nonnegative_time_duration_validator::check(const Time_duration& duration)
{
    if (duration.is_special() || duration.is_negative())
    {
        message_ = negative_message();
        return false;
    }
    return true;
}

bool Positive_time_duration_validator::check(const Time_duration& duration)
{
    if (duration.is_special() || duration.is_negative() || duration.ticks() == 0)
    {
        message_ = not_positive_message();
        return false;
    }
    return true;
}

std::string duration_text(const Time_duration& duration)
{
    return boost::posix_time::to_simple_string(duration);
}

Time_duration Valid_value_io<Time_duration>::parse(const std::string& text)
{
    // duration_from_string reads almost anything as some duration (letters
    // as zero); only digits, colons, one point and a leading sign are a
    // duration here.
    bool digit_seen = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isdigit(c))
            digit_seen = true;
        else if (!(c == ':' || c == '.' || ((c == '-' || c == '+') && i == 0)))
            throw boost::program_options::invalid_option_value(text);
    }
    if (!digit_seen)
        throw boost::program_options::invalid_option_value(text);
    try
    {
        const Time_duration duration = boost::posix_time::duration_from_string(text);
        if (duration.is_special())
            throw boost::program_options::invalid_option_value(text);
        return duration;
    }
    catch (const boost::program_options::error&)
    {
        throw;
    }
    catch (const std::exception&)
    {
        throw boost::program_options::invalid_option_value(text);
    }
}

} // namespace keldo::util
