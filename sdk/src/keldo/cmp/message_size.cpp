#include "keldo/cmp/message_size.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

namespace keldo::cmp::detail
{

// The message is held by the caller for the whole call, so it is cast as a
// plain pointer: no reference count is taken per delivery.
std::uint64_t container_byte_size(const Message& message, const std::string& type)
{
    if (type == message_type::base_type())
    {
        const auto* container = dynamic_cast<const msg::Base_type_message*>(&message);
        if (!container)
            throw Bad_down_cast();
        const auto& base_type = container->get_base_type();
        return base_type ? base_type->ByteSizeLong() : 0;
    }
    if (type == message_type::base_type_safe())
    {
        const auto* container = dynamic_cast<const msg::Base_type_safe_message*>(&message);
        if (!container)
            throw Bad_down_cast();
        const auto access = container->get_base_type_safe()->read();
        return access->ByteSizeLong();
    }
    return 0;
}

} // namespace keldo::cmp::detail
