// The connections that libzmq accepts on a bound TCP socket, kept within the
// process's descriptor reserve: libzmq accepts on its own I/O thread with no
// bound of its own, so each connection it accepts is looked at here (the
// socket monitor's Accepted event, read on a thread of this class), and one
// that leaves fewer than the control port's part of the reserve free is shut
// down at once, after which libzmq closes it. Told in the shared accept
// pacer's throttled Warning.
#pragma once

#include "keldo/net/accept_pacer.h"

#include <boost/asio/io_context.hpp>

#include <zmq.hpp>

#include <atomic>
#include <string>
#include <thread>

namespace keldo::ext::zmq
{

class Accepted_connection_bound
{
  public:
    // On the socket's own thread, once it is bound to its TCP endpoint (a
    // socket with another transport is left alone); the socket's monitor is
    // this class's while it lives.
    Accepted_connection_bound(::zmq::context_t& context, ::zmq::socket_t& socket);
    // On the socket's own thread, before the socket closes.
    ~Accepted_connection_bound();
    Accepted_connection_bound(const Accepted_connection_bound&) = delete;
    Accepted_connection_bound& operator=(const Accepted_connection_bound&) = delete;

  private:
    void watch();
    void on_accepted(int descriptor);

    void* socket_ = nullptr;
    unsigned short port_ = 0;
    ::zmq::socket_t events_;
    // The pacer only tells here: its pause is never waited for.
    boost::asio::io_context unused_;
    net::Accept_pacer pacer_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace keldo::ext::zmq
