// Helpers of the value types' conversions (inside the SOAP layer only):
// values allocated in a context, durations, optional fields and ranges.
#pragma once

#include "keldo/interval.h"

#include "soapH.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::ext::gsoap::onvif::data
{

// A plain value copied into memory that the context owns and frees.
template <typename T> T* soap_value(struct soap* soap, T value)
{
    static_assert(std::is_trivially_destructible_v<T>);
    T* p = static_cast<T*>(soap_malloc(soap, sizeof(T)));
    if (!p)
        throw std::bad_alloc();
    *p = value;
    return p;
}

inline std::string* soap_string(struct soap* soap, const std::string& text)
{
    std::string* p = soap_new_std__string(soap);
    *p = text;
    return p;
}

inline std::chrono::nanoseconds to_soap_duration(std::int64_t nanoseconds)
{
    return std::chrono::nanoseconds(nanoseconds);
}
inline std::int64_t from_soap_duration(const std::chrono::nanoseconds& duration)
{
    return duration.count();
}

// An optional field written as a pointer element or attribute (absent when
// unset), and read back.
template <typename T> T* optional_to_soap(struct soap* soap, const std::optional<T>& value)
{
    return value ? soap_value(soap, *value) : nullptr;
}
inline std::string* optional_to_soap(struct soap* soap, const std::optional<std::string>& value)
{
    return value ? soap_string(soap, *value) : nullptr;
}
inline std::chrono::nanoseconds* optional_duration_to_soap(struct soap* soap,
                                                           const std::optional<std::int64_t>& value)
{
    return value ? soap_value(soap, to_soap_duration(*value)) : nullptr;
}
template <typename T> std::optional<T> optional_from_soap(const T* value)
{
    return value ? std::optional<T>(*value) : std::nullopt;
}
inline std::optional<std::int64_t> optional_duration_from_soap(const std::chrono::nanoseconds* value)
{
    return value ? std::optional<std::int64_t>(value->count()) : std::nullopt;
}

// A shared value written through its own to_soap (absent when empty).
template <typename V>
auto shared_to_soap(struct soap* soap, const std::shared_ptr<V>& value) -> decltype(value->to_soap(soap))
{
    return value ? value->to_soap(soap) : nullptr;
}
// A shared value converted from an optional element.
template <typename V, typename S> std::shared_ptr<V> shared_from_soap(const S* element)
{
    return element ? std::make_shared<V>(*element) : nullptr;
}

// Lists of values with to_soap, and lists converted back.
template <typename S, typename V>
void list_to_soap(struct soap* soap, const std::vector<V>& values, std::vector<S*>& out)
{
    for (const V& v : values)
        out.push_back(v.to_soap(soap));
}
template <typename V, typename S> std::vector<V> list_from_soap(const std::vector<S*>& elements)
{
    std::vector<V> values;
    values.reserve(elements.size());
    for (const S* e : elements)
        if (e)
            values.emplace_back(*e);
    return values;
}

// Ranges. To a response: both bounds must be included (else
// keldo::Interval_exception). From a request or an answer: an inverted range
// logs a Warning and is swapped; the result is closed.
tt__IntRange* int_range_to_soap(struct soap* soap, const keldo::Interval<std::int32_t>& range);
tt__FloatRange* float_range_to_soap(struct soap* soap, const keldo::Interval<float>& range);
tt__DurationRange* duration_range_to_soap(struct soap* soap, const keldo::Interval<std::int64_t>& range);
keldo::Interval<std::int32_t> int_range_from_soap(const tt__IntRange& range);
keldo::Interval<float> float_range_from_soap(const tt__FloatRange& range);

} // namespace keldo::ext::gsoap::onvif::data
