#include "keldo/cmp/message_size.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

namespace keldo::cmp
{

std::uint64_t message_byte_size(const std::shared_ptr<const Message>& message)
{
    if (!message)
        return 0;
    const std::string& type = message->get_type();
    if (type == message_type::base_type())
    {
        const auto& base_type = message_cast<msg::Base_type_message>(message)->get_base_type();
        return base_type ? base_type->ByteSizeLong() : 0;
    }
    if (type == message_type::base_type_safe())
    {
        const auto access = message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
        return access->ByteSizeLong();
    }
    return 0;
}

} // namespace keldo::cmp
