// The size in bytes by which the connection statistics count a message.
#pragma once

#include "keldo/cmp/message.h"

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::cmp
{

namespace detail
{

// The lengths of the only two type names that have a size, "base_type" and
// "base_type_safe".
constexpr std::size_t base_type_name_length = sizeof("base_type") - 1;
constexpr std::size_t base_type_safe_name_length = sizeof("base_type_safe") - 1;

// message_byte_size for a message whose type name has one of those lengths.
std::uint64_t container_byte_size(const Message& message, const std::string& type);

} // namespace detail

// The serialized size of the BaseType container of a "base_type" or
// "base_type_safe" message (the latter measured under its reader lock); 0 for
// a null message and for every other type. A message whose class does not
// match its type name throws keldo::Bad_down_cast.
//
// Every delivery of a measuring engine asks this, and most messages on a
// line are neither container. The fast path guarantees the same result as
// comparing the whole name with both container names: a name of another
// length cannot equal either, so it gives 0 here, with no call and no text
// compared; a name of one of their lengths is compared in full out of line.
// It reads nothing but the message's own type name, so it is as safe from
// any thread as the comparison it replaces.
inline std::uint64_t message_byte_size(const std::shared_ptr<const Message>& message)
{
    if (!message)
        return 0;
    const std::string& type = message->get_type();
    if (type.size() != detail::base_type_name_length && type.size() != detail::base_type_safe_name_length)
        return 0;
    return detail::container_byte_size(*message, type);
}

} // namespace keldo::cmp
