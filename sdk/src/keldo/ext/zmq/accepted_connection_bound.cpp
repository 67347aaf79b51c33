/*
 * Follows a bound TCP socket's monitor events on a thread of its own and acts on the accepted
 * connections by descriptor number, though libzmq owns the descriptors. The constructor picks the
 * event source and starts watch(), which hands each accepted descriptor to on_accepted and, for
 * PUB and XPUB sockets, sweeps the recorded ones with close_talkative_peers. A number may have
 * been reused meanwhile, so each shutdown comes after a check that it still belongs to this port.
 * Connections are only shut down here, never closed. The destructor stops the monitor and joins
 * the thread before it closes the event socket.
 */
#include "keldo/ext/zmq/accepted_connection_bound.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/net/descriptor_room.h"
#include "keldo/net/send_queue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace keldo::ext::zmq
{

namespace
{

// The port of a "tcp://HOST:PORT" endpoint, or 0.
unsigned short tcp_port(const std::string& endpoint)
{
    if (endpoint.rfind("tcp://", 0) != 0)
        return 0;
    const auto colon = endpoint.rfind(':');
    try
    {
        const unsigned long port = std::stoul(endpoint.substr(colon + 1));
        return port <= 65535 ? static_cast<unsigned short>(port) : 0;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

// The local port of the TCP socket, or 0.
unsigned short local_port(int descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    // 0 never matches a watched socket, because the constructor starts no thread when port_ is 0.
    return 0;
}

// The remote address and port of the TCP socket, or "".
std::string peer_of(int descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    // The raw bytes of the address structure, good for comparing two peers but not for printing.
    return std::string(reinterpret_cast<const char*>(&address), length);
}

// Gives each monitor its own inproc name, since a name can be bound only once in a context; atomic
// because bounds may be built on several threads.
std::atomic<unsigned> next_endpoint{0};

} // namespace

Accepted_connection_bound::Accepted_connection_bound(::zmq::context_t& context, ::zmq::socket_t& socket,
                                                     Zmq_monitor* monitor, std::size_t reserve)
    : reserve_(reserve),
      pacer_(unused_.get_executor(), "ZeroMQ server on " + socket.get(::zmq::sockopt::last_endpoint),
             std::chrono::milliseconds(100)),
      talkative_(std::chrono::seconds(10),
                 [label = "ZeroMQ server on " + socket.get(::zmq::sockopt::last_endpoint)](
                     const log::Counting_throttle::Report& report)
                 {
                     if (report.closing)
                         return;
                     KELDO_LOG(Warning, format("%s: a subscriber that sent more than %s bytes was closed (%s "
                                               "times, %s in all).",
                                               label, std::to_string(subscriber_bytes),
                                               std::to_string(report.count), std::to_string(report.total)));
                 })
{
    // Read back from the socket rather than taken from the caller, so a wildcard port is already
    // resolved to the real one. On 0 the object stays idle: no thread, and socket_ stays null.
    port_ = tcp_port(socket.get(::zmq::sockopt::last_endpoint));
    if (port_ == 0)
        return;
    // For other socket types sent_limit_ stays 0, which switches off the peer records, the sweeps
    // and the extra monitor events.
    const int type = socket.get(::zmq::sockopt::type);
    if (type == ZMQ_PUB || type == ZMQ_XPUB)
        sent_limit_ = subscriber_bytes;
    if (monitor)
        events_ = monitor->hand_over(socket.handle());
    if (events_)
        monitor_ = monitor;
    else
    {
        const std::string endpoint =
            "inproc://keldo-accepted-connection-bound-" + std::to_string(next_endpoint++);
        // The disconnect and close events serve only to drop entries from peers_, so they are
        // requested only when there is a limit to enforce.
        const int events = ZMQ_EVENT_ACCEPTED | ZMQ_EVENT_MONITOR_STOPPED |
                           (sent_limit_ > 0 ? ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_CLOSED : 0);
        if (zmq_socket_monitor(socket.handle(), endpoint.c_str(), events) != 0)
            throw ::zmq::error_t();
        events_ = ::zmq::socket_t(context, ZMQ_PAIR);
        events_.connect(endpoint);
    }
    // Set once nothing but the thread start is left: the destructor takes a non-null socket_ to
    // mean that there is a thread to join.
    socket_ = socket.handle();
    thread_ = std::thread([this] { watch(); });
}

Accepted_connection_bound::~Accepted_connection_bound()
{
    if (!socket_)
        return;
    // The flag comes first, then the monitor is stopped, whose final event wakes the thread early;
    // otherwise it sees the flag at its next poll timeout. The event socket is closed only after
    // the join, as a ZeroMQ socket must not be used by two threads at once.
    stopping_ = true;
    zmq_socket_monitor(socket_, nullptr, 0);
    thread_.join();
    events_.close();
}

void Accepted_connection_bound::watch()
{
    auto swept = std::chrono::steady_clock::now();
    while (!stopping_)
    {
        // Checked on every pass, before the poll, so that a steady stream of events cannot put off
        // the sweep.
        if (sent_limit_ > 0 && std::chrono::steady_clock::now() - swept >= sweep_interval)
        {
            close_talkative_peers();
            swept = std::chrono::steady_clock::now();
        }
        zmq_pollitem_t item{events_.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, sent_limit_ > 0 ? sweep_interval.count() : 200) <= 0 ||
            !(item.revents & ZMQ_POLLIN))
            continue;
        // Two parts: the 16-bit event number and the 32-bit value (the
        // accepted descriptor), then the endpoint text.
        ::zmq::message_t event;
        try
        {
            if (!events_.recv(event, ::zmq::recv_flags::dontwait))
                continue;
            std::uint16_t number = 0;
            std::int32_t value = -1;
            // 2 + 4 = 6 bytes at least. The value starts at byte 2 and is unaligned, hence the
            // memcpy.
            const bool well_formed = event.size() >= sizeof(number) + sizeof(value);
            if (well_formed)
            {
                std::memcpy(&number, event.data(), sizeof(number));
                std::memcpy(&value, static_cast<const char*>(event.data()) + sizeof(number), sizeof(value));
            }
            // The remaining parts are read even when the first is malformed, so that the next pass
            // starts at a new event. The swap makes event.more() speak of the latest part; number
            // and value were copied out before it.
            while (event.more())
            {
                ::zmq::message_t rest;
                if (!events_.recv(rest, ::zmq::recv_flags::dontwait))
                    break;
                event.swap(rest);
            }
            if (!well_formed)
                continue;
            if (number == ZMQ_EVENT_MONITOR_STOPPED)
                return;
            if (number == ZMQ_EVENT_ACCEPTED)
                on_accepted(value);
            else if (number == ZMQ_EVENT_DISCONNECTED || number == ZMQ_EVENT_CLOSED)
                peers_.erase(value);
            // Passed on after the bound's own handling, so a listener hears of an accepted
            // connection once it has been checked. Numbers without an event type are skipped.
            if (monitor_)
                if (const auto type = event_type_of(number))
                    monitor_->signal()(*type);
        }
        catch (const ::zmq::error_t&)
        {
            return;
        }
    }
}

void Accepted_connection_bound::on_accepted(int descriptor)
{
    if (descriptor < 0)
        return;
    // With enough descriptors left the connection stays, and is recorded only if it has a limit.
    // The assignment replaces a stale entry under a reused number.
    if (!net::below_descriptor_reserve(reserve_))
    {
        if (sent_limit_ > 0)
            peers_[descriptor] = peer_of(descriptor);
        return;
    }
    // Still the connection of this socket's port (not a number that libzmq
    // has closed and the process has given to another socket meanwhile):
    // shut down, libzmq reads its end and closes it.
    if (local_port(descriptor) != port_)
        return;
    ::shutdown(descriptor, SHUT_RDWR);
    pacer_.refused(net::below_reserve_reason(reserve_));
}

void Accepted_connection_bound::close_talkative_peers()
{
    for (auto peer = peers_.begin(); peer != peers_.end();)
    {
        const int descriptor = peer->first;
        // A number that libzmq has closed and the process has given to
        // another socket is not this connection any more.
        if (local_port(descriptor) != port_ || peer_of(descriptor) != peer->second)
        {
            peer = peers_.erase(peer);
            continue;
        }
        // Exactly 65536 bytes still pass; 65537 do not. When the count cannot be read, the peer
        // stays recorded and is looked at again in the next sweep.
        const auto received = net::received_bytes(descriptor);
        if (received && *received > sent_limit_)
        {
            ::shutdown(descriptor, SHUT_RDWR);
            talkative_.count();
            // Dropped at once, so the next sweep does not shut down and count the same connection
            // again; the later disconnect event then finds nothing to erase.
            peer = peers_.erase(peer);
            continue;
        }
        ++peer;
    }
}

std::unique_ptr<Accepted_connection_bound> bind_for_peers(::zmq::context_t& context, ::zmq::socket_t& socket,
                                                          const std::string& endpoint, Zmq_monitor& monitor,
                                                          std::size_t reserve)
{
    // The bind must come first, because the constructor learns the port from the socket's last
    // endpoint.
    socket.bind(endpoint);
    return std::make_unique<Accepted_connection_bound>(context, socket, &monitor, reserve);
}

} // namespace keldo::ext::zmq
