// The pending groups of a synchronizer: messages that descend from one
// origin (they share one synchronization timestamp object) gathered into a
// compound message under their senders' ids until the group is complete.
#pragma once

#include "keldo/cmp/compound_message.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace keldo::cmp::builtin
{

class Message_synchronizer
{
  public:
    // A group is complete with number_of_input_messages parts; at most
    // capacity groups wait, the oldest is dropped first.
    Message_synchronizer(std::uint32_t number_of_input_messages, std::uint32_t capacity);

    // Files the message into its origin's group under the sender id and
    // returns the group's compound message when that completed it, else null.
    // A sender that the group holds already throws
    // keldo::cntr::Map_insertion_failure and leaves the group as it was.
    std::shared_ptr<Compound_message> add_message(const std::string& sender_id,
                                                  const std::shared_ptr<const Message>& message);

    void clear() { pending_.clear(); }
    std::size_t pending_count() const { return pending_.size(); }

  private:
    using Timestamp = std::shared_ptr<const Message_synchronization_timestamp>;

    // Older times first; equal times of distinct origins in a fixed order of
    // their objects, so that distinct origins never share a group.
    struct Older
    {
        bool operator()(const Timestamp& a, const Timestamp& b) const
        {
            if (a->microseconds() != b->microseconds())
                return a->microseconds() < b->microseconds();
            return std::less<const void*>()(a.get(), b.get());
        }
    };

    void open_group(const std::string& sender_id, const std::shared_ptr<const Message>& message);

    std::uint32_t number_of_input_messages_;
    std::uint32_t capacity_;
    std::map<Timestamp, std::shared_ptr<Compound_message>, Older> pending_;
};

} // namespace keldo::cmp::builtin
