// A new container behind its reader/writer lock, ready to be sent as a
// "base_type_safe" message.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"

#include <memory>

namespace keldo::cmp::msg
{

// A null container throws keldo::Invalid_pointer.
std::shared_ptr<Base_type_safe> make_base_type_holder(std::shared_ptr<Base_type>&& base_type);

} // namespace keldo::cmp::msg
