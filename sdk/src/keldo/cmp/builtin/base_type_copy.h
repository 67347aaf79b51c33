// The copy of an input container that a component changes and sends on, so
// that the input message stays as every other receiver sees it.
#pragma once

#include "keldo/cmp/message.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <memory>

namespace keldo::cmp::builtin
{

// A copy of the container of a "base_type_safe" message, taken under its
// reader lock; a message of another class throws keldo::Bad_down_cast.
std::shared_ptr<keldo::pb::container::v1::BaseType>
copy_base_type(const std::shared_ptr<const Message>& message);

// A new message over the container.
std::shared_ptr<msg::Base_type_safe_message>
make_base_type_safe_message(std::shared_ptr<keldo::pb::container::v1::BaseType> base_type);

} // namespace keldo::cmp::builtin
