// The ONVIF enumerations of the value types: the schema's values in schema
// order from 0. Converting in either direction maps a value outside the type
// to 0 (map_enum).
#pragma once

#include <cstdint>
#include <type_traits>

namespace keldo::ext::gsoap::onvif::data
{

namespace tt
{
enum class Video_encoding : std::int32_t
{
    jpeg,
    mpeg4,
    h264
};
enum class Mpeg4_profile : std::int32_t
{
    sp,
    asp
};
enum class H264_profile : std::int32_t
{
    baseline,
    main,
    extended,
    high
};
enum class Ip_type : std::int32_t
{
    ipv4,
    ipv6
};
enum class Scope_definition : std::int32_t
{
    fixed,
    configurable
};
enum class Duplex : std::int32_t
{
    full,
    half
};
enum class Relay_mode : std::int32_t
{
    monostable,
    bistable
};
enum class Relay_idle_state : std::int32_t
{
    closed,
    open
};
enum class Digital_idle_state : std::int32_t
{
    closed,
    open
};
enum class Relay_logical_state : std::int32_t
{
    active,
    inactive
};
enum class Capability_category : std::int32_t
{
    all,
    analytics,
    device,
    events,
    imaging,
    media,
    ptz
};
enum class Property_operation : std::int32_t
{
    initialized,
    deleted,
    changed
};
} // namespace tt

// Number of values of each enumeration.
template <typename E> inline constexpr int enum_size = 0;
template <> inline constexpr int enum_size<tt::Video_encoding> = 3;
template <> inline constexpr int enum_size<tt::Mpeg4_profile> = 2;
template <> inline constexpr int enum_size<tt::H264_profile> = 4;
template <> inline constexpr int enum_size<tt::Ip_type> = 2;
template <> inline constexpr int enum_size<tt::Scope_definition> = 2;
template <> inline constexpr int enum_size<tt::Duplex> = 2;
template <> inline constexpr int enum_size<tt::Relay_mode> = 2;
template <> inline constexpr int enum_size<tt::Relay_idle_state> = 2;
template <> inline constexpr int enum_size<tt::Digital_idle_state> = 2;
template <> inline constexpr int enum_size<tt::Relay_logical_state> = 2;
template <> inline constexpr int enum_size<tt::Capability_category> = 7;
template <> inline constexpr int enum_size<tt::Property_operation> = 3;

// The value of `from` as a value of `To`; outside the type of whichever of
// the two is ours, 0.
template <typename To, typename From> To map_enum(From from)
{
    static_assert(std::is_enum_v<To> && std::is_enum_v<From>);
    constexpr int size = enum_size<To> != 0 ? enum_size<To> : enum_size<From>;
    static_assert(size != 0, "one side must be a value-type enumeration");
    const auto value = static_cast<long long>(from);
    return value >= 0 && value < size ? static_cast<To>(value) : static_cast<To>(0);
}

} // namespace keldo::ext::gsoap::onvif::data
