// Watches one socket through libzmq's socket monitor and emits each of its
// events as an Event_type on a signal. The event numbers are decoded here, not
// by the binding, so the emitted values do not depend on the binding's version.
#pragma once

#include "keldo/subject.h"

#include <zmq.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace keldo::ext::zmq
{

enum class Event_type : int
{
    Connected = 0,
    Connect_delayed = 1,
    Connect_retried = 2,
    Listening = 3,
    Bind_failed = 4,
    Accepted = 5,
    Accept_failed = 6,
    Closed = 7,
    Close_failed = 8,
    Disconnected = 9,
    Handshake_failed_no_detail = 10,
    Handshake_failed_protocol = 11,
    Handshake_failed_auth = 12,
    Handshake_succeeded = 13,
    Handshake_failed = 14,
    Handshake_succeed = 15,
    Unknown = 16
};

// The value's name as the trace output prints it; "**Unknown**" outside 0-16.
const char* event_type_name(Event_type type);

// A libzmq event number (ZMQ_EVENT_*) as an Event_type: the ten classic
// socket events map to 0-9, the four handshake events to 10-13, every other
// number to Unknown. The monitor-stopped event has no value (empty).
std::optional<Event_type> event_type_of(std::uint32_t zmq_event);

class Zmq_monitor
{
  public:
    using Event_signal = Subject_signal<Event_type>;

    // Inactive and enabled, with a fresh endpoint.
    Zmq_monitor();
    Zmq_monitor(const Zmq_monitor&) = delete;
    Zmq_monitor& operator=(const Zmq_monitor&) = delete;
    ~Zmq_monitor();

    // Asks libzmq to report the events of the socket on the endpoint and
    // connects the receiving pair socket in the socket's context. Throws
    // zmq::error_t.
    void start(::zmq::context_t& context, ::zmq::socket_t& socket, const std::string& endpoint, int events);

    // Waits up to the timeout for one event; false when none arrived or the
    // context is ending. An arrived event is emitted (the monitor-stopped event
    // is read and dropped) and gives true.
    bool check_event(int timeout_ms);

    // check_event with 5 ms until nothing is pending.
    void drain();

    // The events already pending, without waiting for one.
    void drain_pending();

    // Stops libzmq's monitoring and closes the pair socket; false when nothing
    // was running. The endpoint is not renewed here.
    bool stop();

    // The pair socket that receives the events of the socket, when this
    // monitor watches that socket (else an empty one), for a reader on
    // another thread that emits them on the signal: check_event finds none
    // here from then on, and stop() still ends libzmq's monitoring.
    ::zmq::socket_t hand_over(void* socket);

    // "inproc://" and a new random UUID.
    void renew_endpoint();

    const std::string& endpoint() const { return endpoint_; }
    Event_signal& signal() { return signal_; }

    bool active() const { return active_; }
    void set_active(bool active) { active_ = active; }
    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }

  private:
    void* monitored_ = nullptr;
    ::zmq::socket_t pair_;
    Event_signal signal_;
    std::string endpoint_;
    bool active_ = false;
    bool enabled_ = true;
};

} // namespace keldo::ext::zmq
