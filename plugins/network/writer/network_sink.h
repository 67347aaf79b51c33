// Between the Network Writer's input pipe and its source: a sink hands each
// message on at once (Sink_forward) or keeps the newest message of each
// sending source until the pacing takes it (Sink_queue).
#pragma once

#include "keldo/cmp/message.h"

#include <cstddef>
#include <cstdint>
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
    // The number of pending messages dropped to keep the sink within its bound.
    virtual std::size_t push(const Input_message& message, const std::string& pipe_name) = 0;
    // Hands at most one pending message to the send function.
    virtual void send_next() = 0;

    // Set by the owner; empty at the moment of a call throws std::bad_function_call.
    Send_function send;
};

class Sink_forward final : public Network_sink
{
  public:
    std::size_t push(const Input_message& message, const std::string& pipe_name) override
    {
        send(message, pipe_name);
        return 0;
    }
    void send_next() override {}
};

// At most one pending message per key (the SourceId of the container), the
// newest; served in turn, one per send_next. The pending messages together
// stay within a bound in bytes: as many sources as a peer likes could
// otherwise each keep one; beyond it the oldest pending message is dropped.
class Sink_queue final : public Network_sink
{
  public:
    using Key_function = std::function<std::string(const Input_message&)>;

    // What the bound counts per pending message besides the message's
    // serialized size: its key, and the entry that holds it.
    static constexpr std::size_t entry_overhead = 160;

    // The key of a "base_type_safe" message is its SourceId, read under the
    // container's shared lock; another message throws keldo::Bad_down_cast.
    explicit Sink_queue(std::size_t limit = SIZE_MAX);

    std::size_t push(const Input_message& message, const std::string& pipe_name) override;
    void send_next() override;

    std::size_t pending() const { return entries_.size(); }
    // Serialized sizes and overheads of the pending messages.
    std::size_t pending_bytes() const { return bytes_; }

  private:
    struct Entry;
    using Entries = std::list<Entry>;
    struct Entry
    {
        std::string key;
        std::list<std::pair<Input_message, std::string>> pending;
        std::size_t bytes = 0;
        // Its place in the order of the pushes of the pending messages.
        std::list<Entries::iterator>::iterator age;
    };

    void erase(Entries::iterator entry);

    Key_function key_function_;
    std::size_t limit_;
    std::size_t bytes_ = 0;
    Entries entries_;
    std::unordered_map<std::string, Entries::iterator> index_;
    // The oldest pending message first.
    std::list<Entries::iterator> ages_;
    std::string last_served_;
};

} // namespace keldo::cmp::plg::network::writer
