// A Socket.IO client (Socket.IO protocol 5 over Engine.IO protocol 4 on the
// websocket transport) in the default namespace. One network thread per
// client connects, answers the server's pings, delivers events to the
// socket's listeners one at a time and reconnects after a lost connection,
// waiting longer after each failed attempt up to the maximum delay. Emits
// are safe from any thread; what is emitted while the client is not open is
// dropped. A server that keeps the connection but does not read holds what
// is emitted in the client's send queue, which keeps at most its bound of
// bytes: beyond it the oldest emits are dropped, counted and reported.
#pragma once

#include "keldo/ext/sio/sio_message.h"
#include "keldo/ext/sio/sio_packet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keldo::ext::sio
{

class Client_core;

// The default namespace of a client.
class Socket
{
  public:
    using Listener = std::function<void(const Event&)>;

    // Replaces an earlier listener of the same event.
    void on(const std::string& name, Listener listener);
    void off(const std::string& name);
    void off_all();

    void emit(const std::string& name, const std::string& text);
    void emit(const std::string& name, bool value);
    // A binary argument throws std::invalid_argument.
    void emit(const std::string& name, const std::vector<Message_ptr>& arguments);

  private:
    friend class Client;
    explicit Socket(std::shared_ptr<Client_core> core) : core_(std::move(core)) {}
    std::shared_ptr<Client_core> core_;
};

class Client
{
  public:
    // Messages above this many bytes end the connection.
    static constexpr std::uint64_t default_max_message_bytes = 64ull * 1024 * 1024;
    // Emits waiting to be written beyond this many bytes drop the oldest.
    static constexpr std::uint64_t default_max_queued_bytes = 16ull * 1024 * 1024;
    // An opening handshake (TCP, WebSocket, Engine.IO and Socket.IO) that
    // takes longer counts as a failed attempt.
    static constexpr int handshake_timeout_ms = 20000;

    Client();
    // Closes and joins the network thread.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void set_reconnect_attempts(unsigned attempts);
    void set_reconnect_delay(unsigned milliseconds);
    void set_reconnect_delay_max(unsigned milliseconds);
    void set_max_message_bytes(std::uint64_t bytes);
    void set_max_queued_bytes(std::uint64_t bytes);
    // Emits dropped from the send queue so far.
    std::uint64_t dropped_emits() const;

    // Connection listeners, called on the network thread: opened (the
    // namespace is connected), closed (an open connection ended), failed
    // (the reconnect attempts are used up).
    void set_open_listener(std::function<void()> listener);
    void set_close_listener(std::function<void()> listener);
    void set_fail_listener(std::function<void()> listener);
    void clear_con_listeners();
    void clear_socket_listeners();

    // Starts connecting to an "http://host[:port][/path]" address in the
    // background (the Engine.IO endpoint is the path, or "/socket.io/" when it
    // has none) and returns at once. A client that is already connecting or
    // open keeps its connection.
    void connect(const std::string& url);
    bool opened() const;

    // Ends the connection and the reconnection; returns at once.
    void close();
    // As close, and waits until the network thread has ended (not from the
    // network thread itself, where it only closes).
    void sync_close();

    Socket& socket() { return socket_; }

  private:
    std::shared_ptr<Client_core> core_;
    Socket socket_;
};

} // namespace keldo::ext::sio
