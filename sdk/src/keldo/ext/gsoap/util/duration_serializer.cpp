// The serializer of xsd:duration as std::chrono::nanoseconds that the
// interface header declares (custom/chrono_duration.h): durations are written
// in their shortest ISO 8601 form ("PT1S", "PT1M30S", "P1DT0.25S", "PT0S")
// and read with every count checked, so that no text overflows the 64-bit
// nanosecond count (a year counts 365 days, a month 30).
#include "soapH.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{

constexpr std::int64_t nanos_per_second = 1000000000;

// The magnitude of a duration, at most 2^63 nanoseconds (the smallest count).
using Magnitude = unsigned __int128;
// Only a negative duration may reach this value, because the largest positive 64-bit count is one
// less.
constexpr Magnitude max_magnitude = static_cast<Magnitude>(1) << 63;

// The count must not be negative. Both factors are below 2^63, so the product stays below 2^126
// and cannot wrap in 128 bits; callers stop at the first false, which keeps the total small as
// well.
bool add_scaled(Magnitude& total, std::int64_t count, std::int64_t scale)
{
    total += static_cast<Magnitude>(count) * static_cast<Magnitude>(scale);
    return total <= max_magnitude;
}

// A run of decimal digits as a count; false when there is none or it overflows.
bool read_count(const char*& s, std::int64_t& count)
{
    if (!std::isdigit(static_cast<unsigned char>(*s)))
        return false;
    count = 0;
    // The built-ins return true on overflow: 9223372036854775807 is accepted, 9223372036854775808
    // is not. On success s points at the character after the digits.
    for (; std::isdigit(static_cast<unsigned char>(*s)); ++s)
        if (__builtin_mul_overflow(count, 10, &count) || __builtin_add_overflow(count, *s - '0', &count))
            return false;
    return true;
}

// Adds up pairs of number and unit letter after "P" and an optional minus sign, and writes nanos
// only on success. "P1DT1M30S" gives 86400 + 60 + 30 = 86490 seconds.
bool parse_duration(const char* s, std::int64_t& nanos)
{
    constexpr std::int64_t minute = 60 * nanos_per_second;
    constexpr std::int64_t hour = 60 * minute;
    constexpr std::int64_t day = 24 * hour;
    const bool negative = *s == '-';
    if (negative)
        ++s;
    if (*s != 'P')
        return false;
    ++s;
    Magnitude total = 0;
    bool any = false;
    bool time = false;
    while (*s)
    {
        // A second "T" falls through to read_count, which refuses it. A "T" with nothing after it
        // is refused here.
        if (*s == 'T' && !time)
        {
            time = true;
            ++s;
            if (!*s)
                return false;
            continue;
        }
        std::int64_t count = 0;
        if (!read_count(s, count))
            return false;
        std::int64_t fraction = 0;
        // A fraction is accepted only after the "T" and only for seconds, so "PT1.5M" fails.
        if (time && *s == '.')
        {
            ++s;
            std::int64_t scale = nanos_per_second / 10;
            if (!std::isdigit(static_cast<unsigned char>(*s)))
                return false;
            // ".25" gives 2 * 100000000 + 5 * 10000000 = 250000000 nanoseconds. After nine digits
            // the scale is 0, so further digits are read but add nothing.
            for (; std::isdigit(static_cast<unsigned char>(*s)); ++s, scale /= 10)
                fraction += (*s - '0') * scale;
            if (*s != 'S')
                return false;
        }
        std::int64_t unit = 0;
        // The unit stays 0 for a letter that does not belong in the current part and for a number
        // without a letter, as in "P5"; both are refused below. "M" means 30 days before the "T"
        // and a minute after it.
        switch (*s)
        {
        case 'Y':
            unit = time ? 0 : 365 * day;
            break;
        case 'M':
            unit = time ? minute : 30 * day;
            break;
        case 'D':
            unit = time ? 0 : day;
            break;
        case 'H':
            unit = time ? hour : 0;
            break;
        case 'S':
            unit = time ? nanos_per_second : 0;
            break;
        default:
            break;
        }
        if (unit == 0 || !add_scaled(total, count, unit) || !add_scaled(total, fraction, 1))
            return false;
        any = true;
        ++s;
    }
    // Refuses "P" without any count, and a positive duration of exactly 2^63 nanoseconds.
    if (!any || (!negative && total == max_magnitude))
        return false;
    // Negated as unsigned, since 2^63 has no positive signed counterpart; 0 - 2^63 wraps to the
    // bit pattern of the smallest count.
    nanos = negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(total))
                     : static_cast<std::int64_t>(total);
    return true;
}

// Callback for soap_id_enter, used when it has to allocate the value.
void* instantiate_duration(struct soap* soap, int n, const char* type, const char* array_type, size_t* size)
{
    return soap_instantiate_xsd__duration(soap, n, type, array_type, size);
}

// Callback for soap_id_forward, which copies the value once the referenced element is known.
void copy_duration(struct soap*, int, int, void* p, size_t, const void* q, void**)
{
    *static_cast<std::chrono::nanoseconds*>(p) = *static_cast<const std::chrono::nanoseconds*>(q);
}

} // namespace

SOAP_FMAC3 void SOAP_FMAC4 soap_default_xsd__duration(struct soap*, std::chrono::nanoseconds* a)
{
    *a = std::chrono::nanoseconds::zero();
}

// Empty because a duration holds no pointers to follow.
SOAP_FMAC3 void SOAP_FMAC4 soap_serialize_xsd__duration(struct soap*, const std::chrono::nanoseconds*) {}

// The result lies in the context's tmpbuf and lasts only until that buffer is used again. Days are
// the largest unit written, so 400 days come out as "P400D".
SOAP_FMAC3 const char* SOAP_FMAC4 soap_xsd__duration2s(struct soap* soap, std::chrono::nanoseconds a)
{
    const std::int64_t count = a.count();
    // The magnitude, also of the smallest count.
    std::uint64_t n = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    // 90250000000 ns splits into a fraction of 250000000, 30 seconds and 1 minute, which gives
    // "PT1M30.25S".
    const std::uint64_t fraction = n % nanos_per_second;
    n /= nanos_per_second;
    const std::uint64_t seconds = n % 60;
    n /= 60;
    const std::uint64_t minutes = n % 60;
    n /= 60;
    const std::uint64_t hours = n % 24;
    const std::uint64_t days = n / 24;

    std::string text = count < 0 ? "-P" : "P";
    if (days)
        text += std::to_string(days) + "D";
    // A whole number of days needs no time part ("P1D"), but zero does, since "P" alone is no
    // duration.
    if (hours || minutes || seconds || fraction || !days)
    {
        text += "T";
        if (hours)
            text += std::to_string(hours) + "H";
        if (minutes)
            text += std::to_string(minutes) + "M";
        // Zero seconds are written only if nothing else would follow the "T": an hour is "PT1H",
        // zero is "PT0S".
        if (seconds || fraction || (!hours && !minutes))
        {
            text += std::to_string(seconds);
            if (fraction)
            {
                char digits[16];
                // The padding keeps leading zeros: 5000000 becomes ".005000000" and then ".005".
                // The fraction is not zero here, so trimming stops at a digit and never reaches
                // the point.
                std::snprintf(digits, sizeof digits, ".%09llu", static_cast<unsigned long long>(fraction));
                std::string f(digits);
                f.erase(f.find_last_not_of('0') + 1);
                text += f;
            }
            text += "S";
        }
    }
    soap_strcpy(soap->tmpbuf, sizeof(soap->tmpbuf), text.c_str());
    return soap->tmpbuf;
}

SOAP_FMAC3 int SOAP_FMAC4 soap_out_xsd__duration(struct soap* soap, const char* tag, int id,
                                                 const std::chrono::nanoseconds* a, const char* type)
{
    if (soap_element_begin_out(soap, tag, soap_embedded_id(soap, id, a, SOAP_TYPE_xsd__duration), type) ||
        soap_string_out(soap, soap_xsd__duration2s(soap, *a), 0))
        return soap->error;
    return soap_element_end_out(soap, tag);
}

SOAP_FMAC3 int SOAP_FMAC4 soap_s2xsd__duration(struct soap* soap, const char* s, std::chrono::nanoseconds* a)
{
    *a = std::chrono::nanoseconds::zero();
    // Null text leaves the value at zero and passes on whatever error the context already holds.
    if (!s)
        return soap->error;
    std::int64_t nanos = 0;
    if (!parse_duration(s, nanos))
        return soap->error = SOAP_TYPE;
    *a = std::chrono::nanoseconds(nanos);
    return soap->error;
}

SOAP_FMAC3 std::chrono::nanoseconds* SOAP_FMAC4 soap_in_xsd__duration(struct soap* soap, const char* tag,
                                                                      std::chrono::nanoseconds* a,
                                                                      const char* type)
{
    if (soap_element_begin_in(soap, tag, 0, nullptr))
        return nullptr;
    // soap_match_tag returns 0 on a match, so an explicit type is refused only if it fits neither
    // name. The start tag is then put back for another reader.
    if (*soap->type && soap_match_tag(soap, soap->type, type) &&
        soap_match_tag(soap, soap->type, ":duration"))
    {
        soap->error = SOAP_TYPE;
        soap_revert(soap);
        return nullptr;
    }
    // Registers the value under the element's id, and allocates it if the caller passed no
    // storage.
    a = static_cast<std::chrono::nanoseconds*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_xsd__duration,
                                                             sizeof(std::chrono::nanoseconds), nullptr,
                                                             nullptr, instantiate_duration, nullptr));
    // An element with an href carries no text of its own; its value comes from the referenced
    // element, possibly later.
    if (*soap->href)
        a = static_cast<std::chrono::nanoseconds*>(
            soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE_xsd__duration, 0,
                            sizeof(std::chrono::nanoseconds), 0, copy_duration, nullptr));
    else if (a && soap_s2xsd__duration(soap, soap_value(soap), a))
        return nullptr;
    // An empty element has no body and so no separate end tag to read.
    if (soap->body && soap_element_end_in(soap, tag))
        return nullptr;
    return a;
}
