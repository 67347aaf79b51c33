// What travels on an engine's back bus: a component's output with the name of
// the pipe that sent it, and the keys by which the bus knows its nodes.
#pragma once

#include "keldo/cmp/message.h"
#include "keldo/cmp/message_size.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace keldo::sch::bus::back
{

// The component message is shared by every receiver, never copied.
//
// A sender lends its output and pipe name to a message made with lend(): the
// message then only points at them, which costs no reference count and no
// text copy. That is safe because a lending message lives only inside the
// sender's send, while the sender holds what it lent: every delivery sees it
// through a const reference, and every copy, such as the task of a deferring
// scheduler or a receiver that keeps it, owns its own (copying copies what
// it points at). Moving keeps the lending, so moves stay cheap and never
// throw; nothing can move from the const message that a delivery gets.
class Message
{
  public:
    Message() = default;
    Message(std::shared_ptr<const cmp::Message> message, std::string pipe)
        : message_(std::move(message)), pipe_(std::move(pipe))
    {
    }
    static Message lend(const std::shared_ptr<const cmp::Message>& message, const std::string& pipe,
                        bool held = false)
    {
        Message lent(&message, &pipe);
        lent.held_ = held;
        return lent;
    }

    Message(const Message& other) : message_(other.message()), pipe_(other.pipe()), held_(other.held_) {}
    Message(Message&& other) noexcept = default;
    Message& operator=(const Message& other)
    {
        if (this != &other)
            *this = Message(other);
        return *this;
    }
    Message& operator=(Message&& other) noexcept = default;
    ~Message() = default;

    const std::shared_ptr<const cmp::Message>& message() const
    {
        return lent_message_ ? *lent_message_ : message_;
    }
    const std::string& pipe() const { return lent_pipe_ ? *lent_pipe_ : pipe_; }
    // Sent while its sender waited for room (cmp::Held_delivery): the
    // receiver's own emissions while it processes the message wait too, so
    // that a chain behind a source that waits loses nothing either.
    bool held() const { return held_; }

  private:
    Message(const std::shared_ptr<const cmp::Message>* message, const std::string* pipe)
        : lent_message_(message), lent_pipe_(pipe)
    {
    }

    std::shared_ptr<const cmp::Message> message_;
    std::string pipe_;
    const std::shared_ptr<const cmp::Message>* lent_message_ = nullptr;
    const std::string* lent_pipe_ = nullptr;
    bool held_ = false;
};

// Each sending node has its own receiver list, so the back bus is never
// routed by type.
enum class Message_type : int
{
    data = 0,
};

struct Message_type_extractor
{
    Message_type operator()(const Message&) const { return Message_type::data; }
};

namespace node_kind
{
constexpr int receiver = 0;
constexpr int sender = 1;
} // namespace node_kind

// A node of the back bus: a component's pipe ({component, pipe, kind}) or a
// pipeline pipe ({pipe name, "", kind}).
struct Node_key
{
    std::string name;
    std::string pipe;
    int kind = node_kind::receiver;

    friend bool operator==(const Node_key& a, const Node_key& b)
    {
        return a.kind == b.kind && a.name == b.name && a.pipe == b.pipe;
    }
    friend bool operator!=(const Node_key& a, const Node_key& b) { return !(a == b); }
};

struct Node_key_hash
{
    std::size_t operator()(const Node_key& key) const
    {
        std::size_t seed = std::hash<std::string>()(key.name);
        const auto combine = [&seed](std::size_t value)
        { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        combine(std::hash<std::string>()(key.pipe));
        combine(std::hash<int>()(key.kind));
        return seed;
    }
};

// The bytes by which the connection statistics count a delivery.
struct Message_size_computer
{
    std::uint64_t operator()(const Message& message) const
    {
        return cmp::message_byte_size(message.message());
    }
};

} // namespace keldo::sch::bus::back

template <> struct std::hash<keldo::sch::bus::back::Node_key> : keldo::sch::bus::back::Node_key_hash
{
};
