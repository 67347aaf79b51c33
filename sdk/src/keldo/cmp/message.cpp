/*
 * Provides the fixed message type names and manages a message's timestamp. A message starts with a
 * timestamp of its own and also remembers it through a pointer to non-const; a shared one may
 * replace it later, and stamp_now decides between rewriting and replacing.
 */
#include "keldo/cmp/message.h"

#include <chrono>

namespace keldo::cmp
{

namespace message_type
{
const std::string& any()
{
    static const std::string name = "any";
    return name;
}
const std::string& base_type()
{
    static const std::string name = "base_type";
    return name;
}
const std::string& base_type_safe()
{
    static const std::string name = "base_type_safe";
    return name;
}
const std::string& compound()
{
    static const std::string name = "compound";
    return name;
}
const std::string& empty()
{
    static const std::string name = "empty";
    return name;
}
} // namespace message_type

Message_synchronization_timestamp::Message_synchronization_timestamp()
    : microseconds_(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count())
{
}

Message::Message()
{
    // Made non-const so that stamp_now can write to it; others get it as a pointer to const.
    auto own = std::make_shared<Message_synchronization_timestamp>();
    own_timestamp_ = own.get();
    synchronization_timestamp_ = std::move(own);
}

Message::~Message() = default;

void Message::set_synchronization_timestamp(
    std::shared_ptr<const Message_synchronization_timestamp> timestamp)
{
    if (!timestamp)
        throw Invalid_pointer();
    synchronization_timestamp_ = std::move(timestamp);
}

void Message::stamp_now()
{
    // Rewriting needs a use count of 1. If a receiver still holds the timestamp, the count is 2
    // and the message gets a new object, so the receiver's value does not change.
    if (own_timestamp_ && synchronization_timestamp_.get() == own_timestamp_ &&
        synchronization_timestamp_.use_count() == 1)
        *own_timestamp_ = Message_synchronization_timestamp();
    else
        synchronization_timestamp_ = std::make_shared<const Message_synchronization_timestamp>();
}

} // namespace keldo::cmp
