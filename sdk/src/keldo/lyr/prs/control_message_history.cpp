/*
 * Keeps the latest control messages by type and hands them back in arrival order. record() files
 * one message under several map keys with one shared sequence number; replay() sorts by that
 * number and drops the repeats. One mutex guards both maps and the counter, and record() calls
 * renumber_history() while holding it.
 */
#include "keldo/lyr/prs/control_message_history.h"

#include <set>
#include <unordered_set>

namespace keldo::lyr::prs
{

namespace
{
constexpr std::uint64_t renumber_above = 1000;
}

void Control_message_history::record(const Message& message)
{
    if (!message)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    {
        const auto control = message->read();
        if (control->has_response())
            responses_[static_cast<int>(control->response().type())] = Entry{next_, message};
        for (const auto& event : control->events())
            events_[static_cast<int>(event.type())] = Entry{next_, message};
    }
    // Fires once number 1000 has been handed out and next_ becomes 1001. A message with neither a
    // response nor events uses up a number too.
    if (++next_ > renumber_above)
        renumber_history(responses_, events_, next_);
}

std::vector<Control_message_history::Message> Control_message_history::replay() const
{
    std::multimap<std::uint64_t, Message> ordered;
    // One message can sit under a response type and several event types, so its address tells
    // whether it was already taken.
    std::unordered_set<const void*> seen;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const Entries* entries : {&responses_, &events_})
            for (const auto& [type, entry] : *entries)
                if (seen.insert(entry.message.get()).second)
                    ordered.emplace(entry.sequence, entry.message);
    }
    std::vector<Message> messages;
    messages.reserve(ordered.size());
    for (auto& [sequence, message] : ordered)
        messages.push_back(std::move(message));
    return messages;
}

void Control_message_history::clear()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    responses_.clear();
    events_.clear();
    next_ = 0;
}

Control_message_history::Entries Control_message_history::responses() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return responses_;
}

Control_message_history::Entries Control_message_history::events() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::uint64_t Control_message_history::next_sequence() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

void renumber_history(Control_message_history::Entries& responses, Control_message_history::Entries& events,
                      std::uint64_t& next)
{
    std::set<std::uint64_t> numbers;
    for (const auto* entries : {&responses, &events})
        for (const auto& [type, entry] : *entries)
            numbers.insert(entry.sequence);
    std::map<std::uint64_t, std::uint64_t> places;
    std::uint64_t place = 0;
    // The set iterates in ascending order, so held numbers 4, 700 and 1000 become 0, 1 and 2, and
    // arrival order is kept.
    for (const auto number : numbers)
        places.emplace(number, place++);
    for (auto* entries : {&responses, &events})
        for (auto& [type, entry] : *entries)
            entry.sequence = places.at(entry.sequence);
    // In that example next becomes 3, above every number still held; with both maps empty it
    // becomes 0.
    next = place;
}

} // namespace keldo::lyr::prs
