// The history of the layer's control pipe: the latest message carrying a
// response of each response type and the latest carrying an event of each
// event type, in the order they arrived, so that a receiver that connects
// late learns the current state.
#pragma once

#include "keldo/lyr/msg/sys/message.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace keldo::lyr::prs
{

class Control_message_history
{
  public:
    using Message = lyr::msg::sys::Message_handle;
    struct Entry
    {
        std::uint64_t sequence = 0;
        Message message;
    };
    // By the Type of the response, and by the Type of the event.
    using Entries = std::map<int, Entry>;

    // Stores the message under its response's type and under each of its
    // events' types, all with the next sequence number, replacing what was
    // stored there; past 1000 the numbers are renumbered.
    void record(const Message& message);
    // Every stored message once, in the order of their sequence numbers.
    std::vector<Message> replay() const;
    // Forgets everything and counts from 0 again.
    void clear();

    Entries responses() const;
    Entries events() const;
    std::uint64_t next_sequence() const;

  private:
    mutable std::mutex mutex_;
    std::uint64_t next_ = 0;
    Entries responses_;
    Entries events_;
};

// Gives the entries' sequence numbers their places 0, 1, 2, ... among the
// distinct numbers held (entries that shared a number still share one) and
// the next number the count of distinct numbers. The caller holds the
// history's lock.
void renumber_history(Control_message_history::Entries& responses, Control_message_history::Entries& events,
                      std::uint64_t& next);

} // namespace keldo::lyr::prs
