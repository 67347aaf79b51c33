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

struct Message
{
    // Shared by every receiver, never copied.
    std::shared_ptr<const cmp::Message> message;
    std::string pipe;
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
    std::uint64_t operator()(const Message& message) const { return cmp::message_byte_size(message.message); }
};

} // namespace keldo::sch::bus::back

template <> struct std::hash<keldo::sch::bus::back::Node_key> : keldo::sch::bus::back::Node_key_hash
{
};
