#include "keldo/cmp/msg/own_container.h"

#include "keldo/cmp/builtin/frame_buffer_pool.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

namespace keldo::cmp::msg
{

Own_container::Own_container(const std::shared_ptr<const Message>& received) : received_(received)
{
    // A count of one is certain: nobody can take a new hold without one. So
    // it is read before the cast, whose result is one more holder.
    const bool alone = received.use_count() == 1;
    const auto message = message_cast<Base_type_safe_message>(received);
    const auto& container = message->get_base_type_safe();
    if (alone && container.use_count() == 1)
    {
        container_ = container.get();
        return;
    }
    auto copied = std::make_shared<Base_type_safe>(std::make_shared<Base_type>(*container->read()));
    container_ = copied.get();
    auto copy = std::make_shared<Base_type_safe_message>(std::move(copied));
    copy->set_synchronization_timestamp(message->get_synchronization_timestamp());
    copy->set_source_id(message->get_source_id());
    copy_ = std::move(copy);
}

builtin::Frame_buffer_pool* Own_container::buffer_pool() const
{
    const auto* deleter = container_->deleter<builtin::Frame_buffer_pool::Container_deleter>();
    return deleter ? deleter->pool.get() : nullptr;
}

} // namespace keldo::cmp::msg
