#include "keldo/cmp/property_value_text.h"

#include "keldo/exception.h"
#include "keldo/util/split_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace keldo::cmp
{
namespace
{

[[noreturn]] void refuse(const std::string& text, std::int32_t value_type)
{
    throw Bad_property_value_storage_string(text, property_value_type_display_text(value_type));
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view s)
{
    for (const char c : s)
        if (!is_digit(c))
            return false;
    return !s.empty();
}

// An optional sign and decimal digits, nothing else. The magnitude saturates
// just above what any 32-bit reader accepts, so long texts cannot overflow it.
struct Signed_digits
{
    bool negative = false;
    std::uint64_t magnitude = 0;
};

bool read_signed_digits(std::string_view s, Signed_digits& out)
{
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
    {
        out.negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (!all_digits(s))
        return false;
    constexpr std::uint64_t saturation = std::uint64_t{1} << 33;
    for (const char c : s)
    {
        out.magnitude = out.magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (out.magnitude > saturation)
            out.magnitude = saturation;
    }
    return true;
}

bool read_int(std::string_view s, std::int32_t& out)
{
    Signed_digits d;
    if (!read_signed_digits(s, d))
        return false;
    const std::uint64_t limit = d.negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (d.magnitude > limit)
        return false;
    const std::int64_t v =
        d.negative ? -static_cast<std::int64_t>(d.magnitude) : static_cast<std::int64_t>(d.magnitude);
    out = static_cast<std::int32_t>(v);
    return true;
}

bool read_unsigned(std::string_view s, std::uint32_t& out)
{
    Signed_digits d;
    if (!read_signed_digits(s, d) || d.magnitude > std::numeric_limits<std::uint32_t>::max())
        return false;
    // A minus negates modulo 2^32, as the C library's strtoul does.
    const auto m = static_cast<std::uint32_t>(d.magnitude);
    out = d.negative ? static_cast<std::uint32_t>(0u - m) : m;
    return true;
}

// "1" or "0", with leading zeros and before them one "+", or one "-" before a 0.
bool read_bool(std::string_view s, bool& out)
{
    bool minus = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
    {
        minus = s.front() == '-';
        s.remove_prefix(1);
    }
    if (!all_digits(s))
        return false;
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] != '0')
            return false;
    const char last = s.back();
    if (last != '0' && last != '1')
        return false;
    if (minus && last == '1')
        return false;
    out = last == '1';
    return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

// Digits with an optional point, then an optional exponent: the whole text.
bool is_decimal_number(std::string_view s)
{
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < s.size() && is_digit(s[i]))
        ++i, ++mantissa_digits;
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!all_digits(s.substr(i)))
            return false;
        i = s.size();
    }
    return i == s.size();
}

bool read_double(std::string_view s, double& out)
{
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
    {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    double magnitude = 0.0;
    if (equals_ignoring_case(s, "nan"))
        magnitude = std::numeric_limits<double>::quiet_NaN();
    else if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity"))
        magnitude = std::numeric_limits<double>::infinity();
    else
    {
        if (!is_decimal_number(s))
            return false;
        // from_chars does not depend on the process locale; a number beyond
        // the range of double is no representation of one.
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
        if (ec != std::errc() || end != s.data() + s.size())
            return false;
    }
    out = negative ? -magnitude : magnitude;
    return true;
}

bool read_file_size(const std::string& text, std::uint64_t& out)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::uint64_t v = 0;
    in >> v;
    if (in.fail())
        return false;
    if (in.peek() != std::istringstream::traits_type::eof())
        return false;
    out = v;
    return true;
}

std::string_view trim(std::string_view s)
{
    const char* const blanks = " \t\n\v\f\r";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

std::string double_to_string(double v)
{
    if (std::isnan(v))
        return std::signbit(v) ? "-nan" : "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 17);
    (void)ec; // 64 characters hold every double at 17 digits
    return std::string(buffer, end);
}

void refuse_separator(const std::string& text)
{
    if (text.find(',') != std::string::npos)
        throw Bad_property_value();
}

struct Writer
{
    std::string operator()(bool v) const { return v ? "1" : "0"; }
    std::string operator()(std::int32_t v) const { return std::to_string(v); }
    std::string operator()(std::uint32_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return double_to_string(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const File_path& v) const { return v.path.string(); }
    std::string operator()(const Directory_path& v) const { return v.path.string(); }
    std::string operator()(const Sensor_configuration& v) const
    {
        refuse_separator(v.name);
        std::string text = std::to_string(v.config) + "," + std::to_string(v.unit) + "," + v.name;
        for (const auto id : v.ids)
            text += "," + std::to_string(id);
        return text;
    }
    std::string operator()(const Key_value& v) const
    {
        refuse_separator(v.name);
        refuse_separator(v.key);
        refuse_separator(v.value);
        return v.name + "," + v.key + "," + v.value;
    }
    std::string operator()(const File_size& v) const { return std::to_string(v.bytes); }
    std::string operator()(const keldo::auth::Secret& v) const { return v.text(); }
};

Sensor_configuration read_sensor_configuration(const std::string& text)
{
    const auto parts = util::split_text(trim(text), ',');
    Sensor_configuration v;
    if (parts.size() < 3)
        throw std::out_of_range("Sensor configuration needs at least three parts.");
    if (!read_int(parts[0], v.config) || !read_int(parts[1], v.unit))
        refuse(text, property_value_type::Sensor_configuration);
    v.name = parts[2];
    for (std::size_t i = 3; i < parts.size(); ++i)
    {
        std::int32_t id = 0;
        if (!read_int(parts[i], id))
            refuse(text, property_value_type::Sensor_configuration);
        v.ids.push_back(id);
    }
    return v;
}

Key_value read_key_value(const std::string& text)
{
    auto parts = util::split_text(trim(text), ',');
    if (parts.size() != 3)
        throw Bad_property_value();
    return Key_value{std::move(parts[0]), std::move(parts[1]), std::move(parts[2])};
}

// The units of file sizes, indexed by their power of 1024.
const std::array<std::string, 5>& file_size_units()
{
    static const std::array<std::string, 5> units = {"B", "KB", "MB", "GB", "TB"};
    return units;
}

} // namespace

std::int32_t int_from_storage_string(const std::string& text)
{
    std::int32_t value = 0;
    if (!read_int(text, value))
        refuse(text, property_value_type::Int);
    return value;
}

bool key_value_is_storable(const Key_value& value)
{
    return value.name.find(',') == std::string::npos && value.key.find(',') == std::string::npos &&
           value.value.find(',') == std::string::npos;
}

void write_key_value(std::ostream& out, const Key_value& value)
{
    out << Writer{}(value);
}

void write_sensor_configuration(std::ostream& out, const Sensor_configuration& value)
{
    out << Writer{}(value);
}

std::string format_file_size(std::uint64_t bytes)
{
    long double x = static_cast<long double>(bytes);
    std::size_t power = 0;
    while (x >= 1024.0L && power < 4)
    {
        x /= 1024.0L;
        ++power;
    }
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.*Lg", 17, x);
    std::string text(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    // The number is written in the C locale's form whatever the process's is.
    for (auto& c : text)
        if (c == ',')
            c = '.';
    return text + file_size_units()[power];
}

std::optional<std::uint64_t> read_file_size_text(const std::string& text)
{
    const std::string_view trimmed = trim(text);
    // The first unit of this search order that occurs anywhere counts: "KB"
    // before "B", since every other unit ends in "B".
    static const std::array<std::pair<std::string_view, int>, 5> search = {
        {{"KB", 1}, {"MB", 2}, {"GB", 3}, {"TB", 4}, {"B", 0}}};
    std::string_view number = trimmed;
    int power = 0;
    for (const auto& [unit, unit_power] : search)
    {
        const auto at = trimmed.find(unit);
        if (at != std::string_view::npos)
        {
            number = trim(trimmed.substr(0, at));
            power = unit_power;
            break;
        }
    }
    if (number.empty())
        return std::nullopt;
    if (power == 0)
    {
        if (number.front() == '+')
            number.remove_prefix(1);
        std::uint64_t bytes = 0;
        if (!all_digits(number))
            return std::nullopt;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), bytes);
        if (ec != std::errc() || end != number.data() + number.size())
            return std::nullopt;
        return bytes;
    }
    double value = 0.0;
    if (!read_double(number, value) || !std::isfinite(value) || value < 0.0)
        return std::nullopt;
    long double bytes = value;
    for (int i = 0; i < power; ++i)
        bytes *= 1024.0L;
    // Sizes beyond 64 bits do not fit a count; they are no size.
    if (bytes >= 18446744073709551616.0L)
        return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

std::uint64_t parse_file_size(const std::string& text)
{
    return read_file_size_text(text).value_or(0);
}

std::int32_t get_property_value_type(const Property_value& value)
{
    return static_cast<std::int32_t>(value.index());
}

std::string property_value_to_string(const Property_value& value)
{
    return std::visit(Writer{}, value);
}

Property_value property_value_from_string(const std::string& text, std::int32_t value_type)
{
    namespace t = property_value_type;
    switch (value_type)
    {
    case t::Bool:
    {
        bool v = false;
        if (!read_bool(text, v))
            refuse(text, value_type);
        return v;
    }
    case t::Int:
    {
        std::int32_t v = 0;
        if (!read_int(text, v))
            refuse(text, value_type);
        return v;
    }
    case t::Unsigned_int:
    {
        std::uint32_t v = 0;
        if (!read_unsigned(text, v))
            refuse(text, value_type);
        return v;
    }
    case t::Double:
    {
        double v = 0.0;
        if (!read_double(text, v))
            refuse(text, value_type);
        return v;
    }
    case t::String:
        return text;
    case t::File_path:
        return File_path{std::filesystem::path(text)};
    case t::Directory_path:
        return Directory_path{std::filesystem::path(text)};
    case t::Sensor_configuration:
        return read_sensor_configuration(text);
    case t::Key_value:
        return read_key_value(text);
    case t::File_size:
    {
        std::uint64_t v = 0;
        if (!read_file_size(text, v))
            refuse(text, value_type);
        return File_size{v};
    }
    case t::Secret:
        return keldo::auth::Secret(text);
    default:
        return false;
    }
}

} // namespace keldo::cmp
