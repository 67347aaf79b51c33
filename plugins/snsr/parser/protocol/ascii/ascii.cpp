/*
 * Turns lines of keyword text into Sensor messages. decode() feeds received bytes to the line
 * assembler, and parse_line() splits each finished line into tokens, which handle_token() takes
 * through two states: awaiting a keyword or awaiting its argument. Arguments update the pending_
 * settings, which outlive the line, while values gather in value_tokens_ until commit_values()
 * finds the group complete, converts it and copies the settings into working_sensor_. The number
 * functions in the unnamed namespace are strict: they refuse a token unless the whole of it is
 * well formed and in range.
 */
#include "protocol/ascii/ascii.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace keldo::cmp::plg::snsr::handler::protocol::ascii
{

namespace
{

using Unit = keldo::pb::container::v1::units::Unit;

// An optional sign, then decimal digits only: the sign and the magnitude,
// or nothing when the digits are missing or the magnitude exceeds the limit.
std::optional<std::pair<bool, std::uint64_t>> signed_decimal(const std::string& token, std::uint64_t limit)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    // A bare sign or an empty token has no digits; without this check it would come out as zero.
    if (i == token.size())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (; i < token.size(); ++i)
    {
        if (token[i] < '0' || token[i] > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(token[i] - '0');
        // Tests before multiplying, so magnitude neither passes the limit nor wraps; the limit
        // must be at least 9 for the subtraction to hold. With limit 4294967295 and magnitude
        // 429496729, digit 5 passes (4294967290 / 10 = 429496729) and digit 6 is refused
        // (4294967289 / 10 = 429496728).
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    return std::make_pair(negative, magnitude);
}

// Unsigned 32-bit; a minus sign negates modulo 2^32.
std::optional<std::uint32_t> unsigned_32(const std::string& token)
{
    const auto number = signed_decimal(token, std::numeric_limits<std::uint32_t>::max());
    if (!number)
        return std::nullopt;
    const auto magnitude = static_cast<std::uint32_t>(number->second);
    // The sign is applied after the range check, so "-1" gives 4294967295 and "-4294967295" gives
    // 1.
    return number->first ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

// Asks signed_decimal() for one more than the largest T, since the negative range reaches one
// further. For std::int32_t, "-2147483648" is accepted while "2147483648" is refused by the check
// on the positive side.
template <typename T> std::optional<T> signed_integer(const std::string& token)
{
    const auto largest = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    const auto number = signed_decimal(token, largest + 1);
    if (!number)
        return std::nullopt;
    const auto [negative, magnitude] = *number;
    if (!negative)
    {
        if (magnitude > largest)
            return std::nullopt;
        return static_cast<T>(magnitude);
    }
    // This magnitude does not fit in T, so it cannot be cast and then negated like the others.
    if (magnitude == largest + 1)
        return std::numeric_limits<T>::min();
    return static_cast<T>(-static_cast<T>(magnitude));
}

bool same_letters(const std::string& text, const char* word)
{
    std::size_t i = 0;
    for (; word[i] != '\0'; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return i == text.size();
}

// Decimal text in the classic form (optional sign, digits with an optional
// fraction, an optional exponent), or inf, infinity, nan and nan(...) in
// any case with an optional sign; the whole token.
std::optional<double> floating_point(const std::string& token)
{
    if (token.empty())
        return std::nullopt;
    const char last = token.back();
    if (last == '+' || last == '-' || last == 'e' || last == 'E')
        return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (token[i] == '+' || token[i] == '-')
        negative = token[i++] == '-';
    // The sign is taken off because std::from_chars accepts no leading plus; each successful
    // return below puts it back.
    const std::string rest = token.substr(i);
    const double sign = negative ? -1.0 : 1.0;
    if (same_letters(rest, "inf") || same_letters(rest, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    // The form with parentheses needs its only closing one at the very end: "nan(1)" passes,
    // "nan(1)2" and "nan(1))" do not. copysign sets the sign of a NaN, which a multiplication need
    // not do.
    if (same_letters(rest, "nan") || (rest.size() >= 5 && same_letters(rest.substr(0, 4), "nan(") &&
                                      rest.back() == ')' && rest.find(')') == rest.size() - 1))
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    // Digits, an optional fraction and an optional exponent; nothing else
    // (from_chars alone would take hexadecimal and other forms).
    std::size_t j = 0;
    std::size_t digits = 0;
    while (j < rest.size() && std::isdigit(static_cast<unsigned char>(rest[j])))
        ++j, ++digits;
    if (j < rest.size() && rest[j] == '.')
        for (++j; j < rest.size() && std::isdigit(static_cast<unsigned char>(rest[j])); ++j)
            ++digits;
    // Digits on both sides of the point count together, so "5." and ".5" pass but "." does not.
    if (digits == 0)
        return std::nullopt;
    if (j < rest.size() && (rest[j] == 'e' || rest[j] == 'E'))
    {
        ++j;
        if (j < rest.size() && (rest[j] == '+' || rest[j] == '-'))
            ++j;
        std::size_t exponent_digits = 0;
        while (j < rest.size() && std::isdigit(static_cast<unsigned char>(rest[j])))
            ++j, ++exponent_digits;
        if (exponent_digits == 0)
            return std::nullopt;
    }
    if (j != rest.size())
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // A number outside the range of double, such as 1e999, comes back as an error and is refused,
    // not turned into infinity.
    if (error != std::errc() || end != rest.data() + rest.size())
        return std::nullopt;
    return sign * value;
}

const std::map<std::string, Unit::UnitType>& units_words()
{
    static const std::map<std::string, Unit::UnitType> words{{"DEGREES", Unit::Degree},
                                                             {"RADIANS", Unit::Radian},
                                                             {"NORMALIZED", Unit::Normalized},
                                                             {"UNKNOWN_UNITS", Unit::Unknown}};
    return words;
}

// "UNKOWN" and "SCALER" are spelled so.
const std::map<std::string, Sensor::StructureType>& structure_words()
{
    static const std::map<std::string, Sensor::StructureType> words{{"UNKOWN", Sensor::UNKOWN_STRUCTURE},
                                                                    {"SCALER", Sensor::SCALAR},
                                                                    {"VECTOR", Sensor::VECTOR},
                                                                    {"MATRIX", Sensor::MATRIX},
                                                                    {"COMPLEX", Sensor::COMPLEX}};
    return words;
}

const std::map<std::string, Sensor::DataType>& data_type_words()
{
    static const std::map<std::string, Sensor::DataType> words{
        {"UNKOWN", Sensor::UNKNOWN_DATATYPE}, {"STRING", Sensor::STRING},      {"INT", Sensor::INTEGER},
        {"DOUBLE", Sensor::DOUBLE},           {"FLOAT", Sensor::FLOAT},        {"LONG", Sensor::LONG},
        {"UINT", Sensor::UNSIGNED_INTEGER},   {"ULONG", Sensor::UNSIGNED_LONG}};
    return words;
}

// Leaves setting untouched when the table lacks the word, so a misspelt or lower-case word keeps
// the value set earlier.
template <typename T>
void look_up(const std::map<std::string, T>& words, const std::string& token, T& setting)
{
    const auto found = words.find(token);
    if (found != words.end())
        setting = found->second;
}

} // namespace

Ascii::Ascii(Emit_callback emit_callback) : Snsr_handler(std::move(emit_callback))
{
    // The pending units, data type and structure have no initialiser in the class; this call gives
    // them their first values.
    reset();
}

std::vector<char> Ascii::encode(const Sensor&)
{
    return {};
}

void Ascii::decode(const char* data, std::size_t size)
{
    lines_.feed(data, size, [this](const std::string& line) { parse_line(line); });
}

std::optional<Ascii_keyword> Ascii::classify_keyword(const std::string& token)
{
    static const std::map<std::string, Ascii_keyword> keywords{
        {"NAME", Ascii_keyword::NAME},           {"UNITS", Ascii_keyword::UNITS},
        {"STRUCTURE", Ascii_keyword::STRUCTURE}, {"DATATYPE", Ascii_keyword::DATATYPE},
        {"VALUE", Ascii_keyword::VALUE},         {"VALUES", Ascii_keyword::VALUES},
        {"DIM_START", Ascii_keyword::DIM_START}, {"DIM_STOP", Ascii_keyword::DIM_STOP},
        {"RESET", Ascii_keyword::RESET}};
    const auto found = keywords.find(token);
    if (found == keywords.end())
        return std::nullopt;
    return found->second;
}

// Restores the defaults and drops a half-gathered value group. It leaves working_sensor_ alone, so
// values committed earlier on the same line are still emitted.
void Ascii::reset()
{
    pending_units_ = Unit::Unknown;
    pending_data_type_ = Sensor::DOUBLE;
    pending_structure_ = Sensor::SCALAR;
    dimensions_.assign(1, 1);
    dimension_product_ = 1;
    expected_count_ = 1;
    pending_name_ = "unknown";
    expecting_argument_ = false;
    value_tokens_.clear();
}

void Ascii::parse_line(const std::string& line)
{
    working_sensor_.Clear();
    // A keyword left without its argument does not carry over to this line, but value_tokens_
    // does: with four values expected, "VALUES 1 2" and then "VALUES 3 4" complete one group,
    // emitted with the second line.
    expecting_argument_ = false;
    std::vector<std::string> tokens;
    boost::split(tokens, line, boost::is_space(), boost::token_compress_on);
    for (const auto& token : tokens)
        handle_token(token);
    // emit() takes its sensor by value, so the callback works on a copy and cannot disturb
    // working_sensor_.
    emit(working_sensor_);
}

void Ascii::handle_token(const std::string& token)
{
    const auto keyword = classify_keyword(token);
    // RESET is tested before the state, so it works even where an argument is due, and no sensor
    // can be named RESET. Other keywords are plain text there: "NAME UNITS" names the sensor
    // UNITS.
    if (keyword == Ascii_keyword::RESET)
    {
        reset();
        return;
    }
    if (!expecting_argument_)
    {
        // Skips text that is no keyword, including the empty tokens that the split yields for
        // blanks at either end of a line.
        if (!keyword)
            return;
        current_keyword_ = *keyword;
        expecting_argument_ = true;
        if (current_keyword_ == Ascii_keyword::DIM_START)
        {
            dimensions_.clear();
            dimension_product_ = 1;
        }
        return;
    }
    expecting_argument_ = false;
    switch (current_keyword_)
    {
    case Ascii_keyword::NAME:
        pending_name_ = token;
        break;
    case Ascii_keyword::UNITS:
        look_up(units_words(), token, pending_units_);
        break;
    case Ascii_keyword::STRUCTURE:
        look_up(structure_words(), token, pending_structure_);
        break;
    case Ascii_keyword::DATATYPE:
        look_up(data_type_words(), token, pending_data_type_);
        break;
    case Ascii_keyword::VALUE:
    case Ascii_keyword::VALUES:
        value_tokens_.push_back(token);
        if (!commit_values())
            expecting_argument_ = true;
        break;
    case Ascii_keyword::DIM_START:
        if (token != "DIM_STOP")
        {
            expecting_argument_ = true;
            add_dimension(token);
        }
        break;
    case Ascii_keyword::DIM_STOP:
    case Ascii_keyword::RESET:
        break;
    }
}

void Ascii::add_dimension(const std::string& token)
{
    const auto number = unsigned_32(token);
    if (!number)
        return;
    const auto dimension = static_cast<std::int32_t>(*number);
    // A negative product stands for more than 2^31 values.
    const std::int64_t product = dimension_product_ * dimension;
    // The argument "-1" arrives as 4294967295, becomes dimension -1 and is refused through the
    // negative product. The 64-bit multiplication cannot overflow, its factors being at most 2^20
    // and 2^31 in size. A refused dimension leaves the list, the product and the expected count as
    // they were.
    if (product < 0 || product > value_limit)
        return;
    dimensions_.push_back(dimension);
    dimension_product_ = product;
    expected_count_ = static_cast<std::int32_t>(product);
}

bool Ascii::commit_values()
{
    if (value_tokens_.size() < static_cast<std::uint32_t>(expected_count_))
        return false;
    if (convert_values())
    {
        working_sensor_.set_name(pending_name_);
        working_sensor_.mutable_units()->set_unitvalue(pending_units_);
        working_sensor_.set_data(pending_data_type_);
        working_sensor_.set_structure(pending_structure_);
        for (const auto dimension : dimensions_)
            working_sensor_.add_dimension(dimension);
    }
    // Cleared whether or not the conversion worked, so the next group starts empty.
    value_tokens_.clear();
    return true;
}

// Appends the first expected_count_ tokens to the sensor field of the pending data type;
// commit_values() has checked that so many exist. Stops with false at the first token that does
// not parse.
bool Ascii::convert_values()
{
    const auto count = static_cast<std::size_t>(static_cast<std::uint32_t>(expected_count_));
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::string& token = value_tokens_[i];
        switch (pending_data_type_)
        {
        case Sensor::UNKNOWN_DATATYPE:
            // No value is stored for this type, yet success is reported, so the sensor still gets
            // its name, units and dimensions.
            return true;
        case Sensor::STRING:
            working_sensor_.add_strvalue(token);
            break;
        case Sensor::INTEGER:
        {
            const auto value = signed_integer<std::int32_t>(token);
            if (!value)
                return false;
            working_sensor_.add_intvalue(*value);
            break;
        }
        case Sensor::LONG:
        {
            const auto value = signed_integer<std::int64_t>(token);
            if (!value)
                return false;
            working_sensor_.add_longvalue(*value);
            break;
        }
        case Sensor::DOUBLE:
        {
            const auto value = floating_point(token);
            if (!value)
                return false;
            working_sensor_.add_doublevalue(*value);
            break;
        }
        case Sensor::FLOAT:
        {
            const auto value = floating_point(token);
            // The language does not define narrowing a finite double beyond the float range, so
            // 1e39 is refused; infinities and NaN pass.
            if (!value || (std::isfinite(*value) &&
                           std::fabs(*value) > static_cast<double>(std::numeric_limits<float>::max())))
                return false;
            working_sensor_.add_floatvalue(static_cast<float>(*value));
            break;
        }
        case Sensor::UNSIGNED_INTEGER:
        {
            const auto value = unsigned_32(token);
            if (!value)
                return false;
            working_sensor_.add_unsignedintvalue(*value);
            break;
        }
        case Sensor::UNSIGNED_LONG:
        {
            const auto value = unsigned_32(token);
            if (!value)
                return false;
            working_sensor_.add_unsignedlongvalue(*value);
            break;
        }
        }
    }
    return true;
}

} // namespace keldo::cmp::plg::snsr::handler::protocol::ascii
