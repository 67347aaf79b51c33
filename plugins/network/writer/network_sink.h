// Between the Network Writer's input pipe and its source: a sink hands each
// message on at once (Sink_forward) or keeps the newest message of each
// sending source until the pacing takes it (Sink_queue).
#pragma once

#include "keldo/cmp/message.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace keldo::cmp::plg::network::writer
{

using Input_message = std::shared_ptr<const Message>;

class Network_sink
{
  public:
    using Send_function = std::function<void(const Input_message&, const std::string&)>;

    virtual ~Network_sink() = default;
    virtual void push(const Input_message& message, const std::string& pipe_name) = 0;
    // Hands at most one pending message to the send function.
    virtual void send_next() = 0;

    // Set by the owner; empty at the moment of a call throws std::bad_function_call.
    Send_function send;
};

class Sink_forward final : public Network_sink
{
  public:
    void push(const Input_message& message, const std::string& pipe_name) override
    {
        send(message, pipe_name);
    }
    void send_next() override {}
};

// At most one pending message per key (the SourceId of the container), the
// newest; served in turn, one per send_next.
class Sink_queue final : public Network_sink
{
  public:
    using Key_function = std::function<std::string(const Input_message&)>;

    // The key of a "base_type_safe" message is its SourceId, read under the
    // container's shared lock; another message throws keldo::Bad_down_cast.
    Sink_queue();

    void push(const Input_message& message, const std::string& pipe_name) override;
    void send_next() override;

    std::size_t pending() const { return entries_.size(); }

  private:
    struct Entry
    {
        std::string key;
        std::list<std::pair<Input_message, std::string>> pending;
    };

    Key_function key_function_;
    std::list<Entry> entries_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::string last_served_;
};

} // namespace keldo::cmp::plg::network::writer
