// The size in bytes by which the connection statistics count a message.
#pragma once

#include <cstdint>
#include <memory>

namespace keldo::cmp
{

class Message;

// The serialized size of the BaseType container of a "base_type" or
// "base_type_safe" message (the latter measured under its reader lock); 0 for
// a null message and for every other type. A message whose class does not
// match its type name throws keldo::Bad_down_cast.
std::uint64_t message_byte_size(const std::shared_ptr<const Message>& message);

} // namespace keldo::cmp
