/*
 * Stores the shared pointer to the locked container, then tests the member, since the moved-from
 * parameter is null.
 */
#include "keldo/cmp/msg/base_type_message.h"

namespace keldo::cmp::msg
{

Base_type_safe_message::Base_type_safe_message(std::shared_ptr<Base_type_safe> base_type)
    : base_type_(std::move(base_type))
{
    if (!base_type_)
        throw Invalid_pointer();
}

} // namespace keldo::cmp::msg
