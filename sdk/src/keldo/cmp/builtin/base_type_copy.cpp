/*
 * Copies a message's container for changing and wraps a container as a new message.
 */
#include "keldo/cmp/builtin/base_type_copy.h"

namespace keldo::cmp::builtin
{

std::shared_ptr<keldo::pb::container::v1::BaseType>
copy_base_type(const std::shared_ptr<const Message>& message)
{
    const auto safe = message_cast<msg::Base_type_safe_message>(message);
    const auto reader = safe->get_base_type_safe()->read();
    // The reader lives until the copy is complete, so no writer can change the container halfway
    // through it.
    return std::make_shared<keldo::pb::container::v1::BaseType>(*reader);
}

std::shared_ptr<msg::Base_type_safe_message>
make_base_type_safe_message(std::shared_ptr<keldo::pb::container::v1::BaseType> base_type)
{
    return std::make_shared<msg::Base_type_safe_message>(
        std::make_shared<msg::Base_type_safe>(std::move(base_type)));
}

} // namespace keldo::cmp::builtin
