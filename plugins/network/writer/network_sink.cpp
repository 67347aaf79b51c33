#include "network_sink.h"

#include "keldo/cmp/message_size.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <iterator>

namespace keldo::cmp::plg::network::writer
{

Sink_queue::Sink_queue(std::size_t limit)
    : key_function_(
          [](const Input_message& message) {
              return message_cast<msg::Base_type_safe_message>(message)
                  ->get_base_type_safe()
                  ->read()
                  ->sourceid();
          }),
      limit_(limit)
{
}

std::size_t Sink_queue::push(const Input_message& message, const std::string& pipe_name)
{
    const std::string key = key_function_(message);
    const std::size_t bytes =
        static_cast<std::size_t>(message_byte_size(message)) + key.size() + entry_overhead;
    const auto found = index_.find(key);
    if (found != index_.end())
    {
        // The older message is dropped unsent; the entry keeps its place in
        // the turn, and becomes the newest by age.
        Entry& entry = *found->second;
        bytes_ -= entry.bytes;
        entry.pending.clear();
        entry.pending.emplace_back(message, pipe_name);
        entry.bytes = bytes;
        ages_.splice(ages_.end(), ages_, entry.age);
    }
    else
    {
        entries_.push_back({key, {{message, pipe_name}}, bytes, {}});
        const auto added = std::prev(entries_.end());
        added->age = ages_.insert(ages_.end(), added);
        index_.emplace(key, added);
    }
    bytes_ += bytes;
    // The newest message stays, even one beyond the bound alone.
    std::size_t dropped = 0;
    while (bytes_ > limit_ && ages_.size() > 1)
    {
        erase(ages_.front());
        ++dropped;
    }
    return dropped;
}

void Sink_queue::erase(Entries::iterator entry)
{
    bytes_ -= entry->bytes;
    ages_.erase(entry->age);
    index_.erase(entry->key);
    entries_.erase(entry);
}

void Sink_queue::send_next()
{
    if (entries_.empty())
        return;
    auto chosen = entries_.begin();
    const auto last = index_.find(last_served_);
    if (last != index_.end() && std::next(last->second) != entries_.end())
        chosen = std::next(last->second);
    auto pair = std::move(chosen->pending.front());
    chosen->pending.pop_front();
    last_served_ = chosen->key;
    erase(chosen);
    send(pair.first, pair.second);
}

} // namespace keldo::cmp::plg::network::writer
