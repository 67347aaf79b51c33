// The connections that libzmq accepts on a socket bound for peers, kept
// within the process's descriptor reserve: libzmq accepts on its own I/O
// thread with no bound of its own, so each connection it accepts is looked at
// here (the socket monitor's Accepted event, read on a thread of this class as
// soon as it comes), and one that leaves fewer than the socket's reserve free
// is shut down at once, after which libzmq closes it. Told in the shared
// accept pacer's throttled Warning. Every ZeroMQ socket that peers reach is
// bound through bind_for_peers, whatever it serves.
//
// A subscriber of a publishing socket sends nothing but its subscriptions
// (and the handshake), each of which libzmq keeps for as long as the
// connection lives, at about 32 bytes a byte for topics that share no
// prefix: a connection whose peer has sent more than subscriber_bytes is
// shut down too (looked at every 100 ms), so that one connection's
// subscriptions cost a bounded amount (what libzmq reads of them before the
// next look, some MB), and they go with it. A subscriber of everything sends
// some hundred bytes (a thousand with CURVE); one that sends ZeroMQ
// heartbeats reaches the bound after hours, and connects again.
#pragma once

#include "keldo/ext/zmq/zmq_monitor.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/net/accept_pacer.h"
#include "keldo/net/descriptor_room.h"

#include <boost/asio/io_context.hpp>

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace keldo::ext::zmq
{

class Accepted_connection_bound
{
  public:
    // The bytes that a peer of a publishing socket may send on one connection.
    static constexpr std::uint64_t subscriber_bytes = 64 * 1024;

    // On the socket's own thread, once it is bound to its TCP endpoint (a
    // socket with another transport is left alone). libzmq has one monitor a
    // socket: the bound reads the events of the monitor's if that watches the
    // socket (each is emitted on its signal, from the bound's thread), or
    // starts a monitor of its own for the accepted connections alone. Either
    // is read at once, so libzmq's I/O thread never waits for a full monitor
    // queue (it blocks there, and with it every connection of its context).
    Accepted_connection_bound(::zmq::context_t& context, ::zmq::socket_t& socket, Zmq_monitor* monitor,
                              std::size_t reserve);
    // On the socket's own thread, before the socket closes.
    ~Accepted_connection_bound();
    Accepted_connection_bound(const Accepted_connection_bound&) = delete;
    Accepted_connection_bound& operator=(const Accepted_connection_bound&) = delete;

  private:
    static constexpr std::chrono::milliseconds sweep_interval{100};

    void watch();
    void on_accepted(int descriptor);
    void close_talkative_peers();

    void* socket_ = nullptr;
    unsigned short port_ = 0;
    std::size_t reserve_;
    // For a publishing socket: its connections (descriptor, peer address)
    // and what each may send; touched on the bound's thread only.
    std::uint64_t sent_limit_ = 0;
    std::map<int, std::string> peers_;
    ::zmq::socket_t events_;
    // Where every event goes too, when the socket's monitor was another's.
    Zmq_monitor* monitor_ = nullptr;
    // The pacer only tells here: its pause is never waited for.
    boost::asio::io_context unused_;
    net::Accept_pacer pacer_;
    log::Counting_throttle talkative_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Binds the socket to the endpoint for peers: the one bind of a ZeroMQ socket
// that peers reach (a control, events, publish or pull port), so that no
// peer's connections take descriptors below the reserve whatever the socket
// serves. The monitor is the socket's composer's (its events still reach its
// signal, from then on from the bound's thread); reserve: the descriptors
// that stay free (the control port keeps only the control part of it).
// Throws zmq::error_t when the bind fails. Keep the result until the socket
// closes.
[[nodiscard]] std::unique_ptr<Accepted_connection_bound>
bind_for_peers(::zmq::context_t& context, ::zmq::socket_t& socket, const std::string& endpoint,
               Zmq_monitor& monitor, std::size_t reserve = net::descriptor_reserve);

} // namespace keldo::ext::zmq
