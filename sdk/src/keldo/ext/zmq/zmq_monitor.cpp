#include "keldo/ext/zmq/zmq_monitor.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <array>
#include <cstring>
#include <utility>

namespace keldo::ext::zmq
{

const char* event_type_name(Event_type type)
{
    static const std::array<const char*, 17> names = {"Connected",
                                                      "Connect_delayed",
                                                      "Connect_retried",
                                                      "Listening",
                                                      "Bind_failed",
                                                      "Accepted",
                                                      "Accept_failed",
                                                      "Closed",
                                                      "Close_failed",
                                                      "Disconnected",
                                                      "Handshake_failed_no_detail",
                                                      "Handshake_failed_protocol",
                                                      "Handshake_failed_auth",
                                                      "Handshake_succeeded",
                                                      "Handshake_failed",
                                                      "Handshake_succeed",
                                                      "Unknown"};
    const auto index = static_cast<int>(type);
    return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(index)]
                                                                : "**Unknown**";
}

std::optional<Event_type> event_type_of(std::uint32_t zmq_event)
{
    // The numbers of zmq.h, written out: the values must not follow a header
    // of another libzmq version.
    switch (zmq_event)
    {
    case 0x0001:
        return Event_type::Connected;
    case 0x0002:
        return Event_type::Connect_delayed;
    case 0x0004:
        return Event_type::Connect_retried;
    case 0x0008:
        return Event_type::Listening;
    case 0x0010:
        return Event_type::Bind_failed;
    case 0x0020:
        return Event_type::Accepted;
    case 0x0040:
        return Event_type::Accept_failed;
    case 0x0080:
        return Event_type::Closed;
    case 0x0100:
        return Event_type::Close_failed;
    case 0x0200:
        return Event_type::Disconnected;
    case 0x0400:
        return std::nullopt; // monitor stopped
    case 0x0800:
        return Event_type::Handshake_failed_no_detail;
    case 0x1000:
        return Event_type::Handshake_succeeded;
    case 0x2000:
        return Event_type::Handshake_failed_protocol;
    case 0x4000:
        return Event_type::Handshake_failed_auth;
    default:
        return Event_type::Unknown;
    }
}

Zmq_monitor::Zmq_monitor()
{
    renew_endpoint();
}

Zmq_monitor::~Zmq_monitor()
{
    try
    {
        stop();
    }
    catch (...)
    {
    }
}

void Zmq_monitor::start(::zmq::context_t& context, ::zmq::socket_t& socket, const std::string& endpoint,
                        int events)
{
    if (zmq_socket_monitor(socket.handle(), endpoint.c_str(), events) != 0)
        throw ::zmq::error_t();
    monitored_ = socket.handle();
    try
    {
        pair_ = ::zmq::socket_t(context, ZMQ_PAIR);
        pair_.connect(endpoint);
    }
    catch (...)
    {
        stop();
        throw;
    }
}

bool Zmq_monitor::check_event(int timeout_ms)
{
    if (!pair_)
        return false;
    zmq_pollitem_t item{pair_.handle(), 0, ZMQ_POLLIN, 0};
    if (zmq_poll(&item, 1, timeout_ms) <= 0 || !(item.revents & ZMQ_POLLIN))
        return false;

    // Two parts: 16-bit event number and 32-bit value, then the endpoint text.
    ::zmq::message_t event;
    std::uint16_t number = 0;
    bool well_formed = false;
    try
    {
        if (!pair_.recv(event, ::zmq::recv_flags::dontwait))
            return false;
        well_formed = event.size() >= sizeof(number);
        if (well_formed)
            std::memcpy(&number, event.data(), sizeof(number));
        while (event.more())
        {
            ::zmq::message_t rest;
            if (!pair_.recv(rest, ::zmq::recv_flags::dontwait))
                break;
            event.swap(rest);
        }
    }
    catch (const ::zmq::error_t& e)
    {
        if (e.num() == ETERM)
            return false;
        throw;
    }
    if (!well_formed)
        return true;
    if (const auto type = event_type_of(number))
        signal_(*type);
    return true;
}

void Zmq_monitor::drain()
{
    while (check_event(5))
    {
    }
}

void Zmq_monitor::drain_pending()
{
    while (check_event(0))
    {
    }
}

bool Zmq_monitor::stop()
{
    const bool running = monitored_ != nullptr || pair_;
    if (monitored_)
        zmq_socket_monitor(monitored_, nullptr, 0);
    monitored_ = nullptr;
    pair_.close();
    return running;
}

::zmq::socket_t Zmq_monitor::hand_over(void* socket)
{
    if (!socket || monitored_ != socket)
        return {};
    return std::move(pair_);
}

void Zmq_monitor::renew_endpoint()
{
    static thread_local boost::uuids::random_generator generator;
    endpoint_ = "inproc://" + boost::uuids::to_string(generator());
}

} // namespace keldo::ext::zmq
