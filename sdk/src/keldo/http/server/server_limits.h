// What a client can make an HTTP server hold, bounded: a connection gets a
// time-out for its request and one for the progress of its answer, and
// accepting pauses after a failed accept (out of descriptors or buffers)
// instead of failing again at once. None of them knows anything of what the
// server serves.
#pragma once

#include "keldo/net/accept_pacer.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>

namespace keldo::http::server
{

struct Server_limits
{
    /// A connection whose request is not complete by then is closed.
    std::chrono::milliseconds request_timeout{10000};
    /// A connection whose answer makes no progress for this long (a client
    /// that does not read) is closed; a client that reads, however slowly,
    /// keeps it.
    std::chrono::milliseconds write_timeout{10000};
    /// How long accepting waits after an accept failed.
    std::chrono::milliseconds accept_pause{100};
};

/// Accepting after a failed accept: the pacer all TCP servers share.
using net::Accept_pacer;

/// The time-out of one connection's request: expired() runs once it has
/// passed, unless the request completed (cancel) before.
class Request_deadline
{
  public:
    explicit Request_deadline(boost::asio::any_io_executor executor);

    /// Starts the time-out; `expired` runs on the executor when it passes.
    void start(std::chrono::milliseconds timeout, std::function<void()> expired);
    void cancel();

  private:
    boost::asio::steady_timer timer_;
    bool cancelled_ = false;
};

} // namespace keldo::http::server
