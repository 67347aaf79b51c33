/*
 * Gathers messages by synchronization timestamp in pending_, where add_message either opens a
 * group through open_group or extends the waiting one, and hands a group over once it has enough
 * parts.
 */
#include "keldo/cmp/builtin/message_synchronizer.h"

#include "keldo/exception.h"

namespace keldo::cmp::builtin
{

Message_synchronizer::Message_synchronizer(std::uint32_t number_of_input_messages, std::uint32_t capacity)
    : number_of_input_messages_(number_of_input_messages), capacity_(capacity)
{
}

std::shared_ptr<Compound_message>
Message_synchronizer::add_message(const std::string& sender_id, const std::shared_ptr<const Message>& message)
{
    if (!message)
        throw Invalid_pointer();
    const auto found = pending_.find(message->get_synchronization_timestamp());
    if (found == pending_.end())
    {
        open_group(sender_id, message);
        return nullptr;
    }
    found->second->add(sender_id, message);
    if (found->second->messages().size() < number_of_input_messages_)
        return nullptr;
    // The group is moved out before its map entry is erased. A later message with the same
    // timestamp then opens a new group.
    std::shared_ptr<Compound_message> complete = std::move(found->second);
    pending_.erase(found);
    return complete;
}

void Message_synchronizer::open_group(const std::string& sender_id,
                                      const std::shared_ptr<const Message>& message)
{
    auto group = std::make_shared<Compound_message>();
    group->add(sender_id, message);
    pending_.emplace(message->get_synchronization_timestamp(), std::move(group));
    // The map is sorted oldest first, so the group just opened can be the one dropped: capacity 2,
    // groups at 10 and 20, new one at 5.
    if (pending_.size() > capacity_)
        pending_.erase(pending_.begin());
}

} // namespace keldo::cmp::builtin
