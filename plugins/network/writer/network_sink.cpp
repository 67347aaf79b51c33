#include "network_sink.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <iterator>

namespace keldo::cmp::plg::network::writer
{

Sink_queue::Sink_queue()
    : key_function_(
          [](const Input_message& message) {
              return message_cast<msg::Base_type_safe_message>(message)
                  ->get_base_type_safe()
                  ->read()
                  ->sourceid();
          })
{
}

void Sink_queue::push(const Input_message& message, const std::string& pipe_name)
{
    const std::string key = key_function_(message);
    const auto found = index_.find(key);
    if (found != index_.end())
    {
        // The older message is dropped unsent; the entry keeps its place.
        found->second->pending.clear();
        found->second->pending.emplace_back(message, pipe_name);
        return;
    }
    entries_.push_back({key, {{message, pipe_name}}});
    index_.emplace(key, std::prev(entries_.end()));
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
    if (chosen->pending.empty())
    {
        index_.erase(chosen->key);
        entries_.erase(chosen);
    }
    send(pair.first, pair.second);
}

} // namespace keldo::cmp::plg::network::writer
