// Accepting after a failed accept, for every TCP server: a client waits in
// the backlog, where an accept at once would fail again (and again) while
// the descriptors or buffers are gone; a pause lets them come back. The
// failures are told in one Warning at most every 10 s, with their count; so
// are the clients that were accepted but closed before they were served,
// because the server had no room for them. Every acceptor of the process
// asks it, after each accept, whether the descriptor reserve still holds.
#pragma once

#include "keldo/log/counting_throttle.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace keldo::net
{

/// The acceptor is closed or was never open: accepting cannot go on.
bool ends_accepting(const boost::system::error_code& ec);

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
    /// The same, but `paused` also runs when cancel() ends the pause, with
    /// the wait's error (operation_aborted then).
    bool after_failure_always(const boost::system::error_code& ec,
                              std::function<void(const boost::system::error_code&)> paused);
    void cancel();

    /// After an accept: true while at least the descriptor reserve is free
    /// (descriptor_room.h). Below it the client is told as refused (the
    /// caller closes it unserved) and `next` runs on the executor after the
    /// pause, unless cancel() comes first: accepting pauses, and the clients
    /// that come meanwhile wait in the listening socket's backlog, holding
    /// no descriptor of the process.
    bool room_for_client(std::function<void()> next);
    /// The same, but `paused` also runs when cancel() ends the pause, with
    /// the wait's error (operation_aborted then).
    bool room_for_client_always(std::function<void(const boost::system::error_code&)> paused);

    /// A client that was accepted and is closed unserved, for the reason
    /// given ("fewer than 64 descriptors free"): counted and told. Any
    /// thread may call it.
    void refused(const std::string& reason);

    /// For failures after this call.
    void set_pause(std::chrono::milliseconds pause) { pause_ = pause; }

  private:
    boost::asio::steady_timer timer_;
    std::string label_;
    std::chrono::milliseconds pause_;
    std::string last_error_;
    keldo::log::Counting_throttle failures_;
    std::mutex refusal_mutex_;
    std::string last_refusal_;
    keldo::log::Counting_throttle refusals_;
};

} // namespace keldo::net
