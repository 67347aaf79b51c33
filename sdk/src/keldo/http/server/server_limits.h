// What a client can make an HTTP server hold, bounded: a connection gets a
// time-out for its request, and accepting pauses after a failed accept (out
// of descriptors or buffers) instead of failing again at once. Neither knows
// anything of what the server serves.
#pragma once

#include "keldo/log/counting_throttle.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>
#include <string>

namespace keldo::http
{

struct Server_limits
{
    /// A connection whose request is not complete by then is closed.
    std::chrono::milliseconds request_timeout{10000};
    /// How long accepting waits after an accept failed.
    std::chrono::milliseconds accept_pause{100};
};

/// Accepting after a failed accept: a client waits in the backlog, where an
/// accept at once would fail again (and again) while the descriptors are
/// gone; a pause lets them come back. The failures are told in one Warning
/// at most every 10 s, with their count.
class Accept_pacer
{
  public:
    /// The label names the server in the Warning; the executor is the one
    /// that runs the acceptor's handlers.
    Accept_pacer(boost::asio::any_io_executor executor, std::string label, std::chrono::milliseconds pause);

    /// After a failed accept (not a cancelled one): false when the error
    /// means the acceptor cannot accept any more; otherwise the failure is
    /// counted and `next` runs on the executor after the pause, unless
    /// cancel() comes first.
    bool after_failure(const boost::system::error_code& ec, std::function<void()> next);
    void cancel();

  private:
    boost::asio::steady_timer timer_;
    std::string label_;
    std::chrono::milliseconds pause_;
    std::string last_error_;
    keldo::log::Counting_throttle failures_;
};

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

} // namespace keldo::http
