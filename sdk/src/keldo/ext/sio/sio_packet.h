// Engine.IO (protocol 4) and Socket.IO (protocol 5) packets as they travel in
// the text frames of a WebSocket: decoding of what a server sends, encoding
// of what the client sends. Malformed packets throw Packet_error.
#pragma once

#include "keldo/exception.h"
#include "keldo/ext/sio/sio_message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace keldo::ext::sio
{

KELDO_OPEN_EXCEPTION(Packet_error, Exception, "keldo::ext::sio");

} // namespace keldo::ext::sio

#pragma GCC visibility pop

namespace keldo::ext::sio
{

enum class Engine_packet_type
{
    open = 0,
    close = 1,
    ping = 2,
    pong = 3,
    message = 4,
    upgrade = 5,
    noop = 6
};

struct Engine_packet
{
    Engine_packet_type type = Engine_packet_type::noop;
    // What follows the type digit (a view into the decoded text).
    std::string_view data;
};

// The parameters of the server's open packet.
struct Open_parameters
{
    std::string sid;
    std::int64_t ping_interval_ms = 0;
    std::int64_t ping_timeout_ms = 0;
};

enum class Socket_packet_type
{
    connect = 0,
    disconnect = 1,
    event = 2,
    ack = 3,
    connect_error = 4,
    binary_event = 5,
    binary_ack = 6
};

struct Socket_packet
{
    Socket_packet_type type = Socket_packet_type::connect;
    std::string nsp = "/";
    std::uint64_t attachments = 0;
    std::optional<std::uint64_t> ack_id;
    // The JSON payload; empty when the packet has none.
    Message_ptr data;
};

// One event: its name and its arguments.
struct Event
{
    std::string name;
    std::vector<Message_ptr> arguments;
};

// The first argument of an event as text; empty when it has none or it is no text.
std::string first_text_argument(const Event& event);

Engine_packet decode_engine_packet(std::string_view text);
// The data of an open packet: a JSON object with "sid", "pingInterval" and
// "pingTimeout" (positive numbers).
Open_parameters decode_open(std::string_view data);
// The data of an Engine.IO message packet.
Socket_packet decode_socket_packet(std::string_view text);
// The event of an EVENT packet: its data is an array whose first element is
// the event name.
Event decode_event(const Socket_packet& packet);

// The Engine.IO text frame of a Socket.IO packet in the default namespace.
std::string encode_connect();
std::string encode_disconnect();
// An EVENT of the default namespace; a binary argument throws std::invalid_argument.
std::string encode_event(const std::string& name, const std::vector<Message_ptr>& arguments);
std::string encode_pong();

} // namespace keldo::ext::sio
