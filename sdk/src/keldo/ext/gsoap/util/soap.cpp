#include "keldo/ext/gsoap/util/soap.h"

#include "keldo/exception.h"
#include "keldo/ext/gsoap/util/http_request_end.h"
#include "keldo/ext/gsoap/util/input_bounds.h"

#include "stdsoap2.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

namespace keldo::ext::gsoap::util
{

namespace
{
constexpr int backlog = 100;
// What one message from a peer may make a context hold: ONVIF messages are a
// few kilobytes with a nesting depth below 20.
constexpr ULONG64 max_message_bytes = 8 * 1024 * 1024;
constexpr unsigned max_nesting = 64;

std::int32_t checked_int32(double value)
{
    if (!(value >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          value <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        throw keldo::Bad_cast_to();
    return static_cast<std::int32_t>(value);
}

// What is left of a refused request is read and dropped (within bounds), so
// that the client, still sending, reads the fault instead of a reset
// connection: up to the request's end as its header declares it (its
// Content-Length, or its last chunk), and nothing when it has come whole or
// has no end that could be known (no length); without the request's
// framing, until the client pauses.
constexpr std::size_t drain_bytes = 4 * 1024 * 1024;
constexpr auto drain_time = std::chrono::seconds(1);
constexpr int drain_idle_ms = 100;

void drain_request(struct soap* soap)
{
    if (!soap_valid_socket(soap->socket))
        return;
    Http_request_end* const end = input_request_end(soap);
    if (end && (end->ended() || end->open_ended()))
        return;
    const auto deadline = std::chrono::steady_clock::now() + drain_time;
    std::size_t drained = 0;
    char buffer[16384];
    while (drained < drain_bytes && std::chrono::steady_clock::now() < deadline)
    {
        pollfd waiting{soap->socket, POLLIN, 0};
        if (::poll(&waiting, 1, drain_idle_ms) <= 0)
            return;
        // Looked at first, so that what follows the request stays unread.
        const ssize_t got = ::recv(soap->socket, buffer, std::min(sizeof buffer, drain_bytes - drained),
                                   MSG_DONTWAIT | (end ? MSG_PEEK : 0));
        if (got <= 0)
            return;
        std::size_t taken = static_cast<std::size_t>(got);
        if (end)
        {
            taken = end->feed(buffer, taken);
            if (taken > 0 && ::recv(soap->socket, buffer, taken, MSG_DONTWAIT) <= 0)
                return;
            if (end->ended())
                return;
        }
        drained += taken;
    }
}
} // namespace

void limit_received_size(struct soap* soap)
{
    soap->recv_maxlength = max_message_bytes;
    soap->maxlevel = max_nesting;
}

std::string sender_address(const struct soap* soap)
{
    if (!soap || soap->peerlen == 0 || soap->peerlen > sizeof(soap->peer))
        return {};
    const sockaddr_storage& peer = soap->peer.storage;
    if (peer.ss_family == AF_INET && soap->peerlen >= sizeof(sockaddr_in))
    {
        const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
        return '4' + std::string(reinterpret_cast<const char*>(&in.sin_addr), sizeof(in.sin_addr));
    }
    if (peer.ss_family == AF_INET6 && soap->peerlen >= sizeof(sockaddr_in6))
    {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        return '6' + std::string(reinterpret_cast<const char*>(&in6.sin6_addr), sizeof(in6.sin6_addr));
    }
    return std::string(reinterpret_cast<const char*>(&peer), soap->peerlen);
}

int gsoap_timeout(double seconds)
{
    if (std::isfinite(seconds) && std::trunc(seconds) == seconds)
        return checked_int32(seconds);
    return checked_int32(-std::round(seconds * 1e6));
}

Soap::Soap(int io_mode) : io_mode_(io_mode) {}

Soap::~Soap()
{
    free_context();
}

int Soap::type() const
{
    return 1;
}

void Soap::start()
{
    if (soap_)
        return;
    if (io_mode_ == tcp)
        soap_ = soap_new1(SOAP_IO_DEFAULT);
    else if (io_mode_ == udp)
        soap_ = soap_new1(SOAP_IO_UDP);
    if (soap_)
        limit_received_size(soap_);
}

void Soap::stop()
{
    free_context();
}

// Frees what the context still holds (a fault set after the last request,
// for one) before the context itself.
void Soap::free_context()
{
    if (!soap_)
        return;
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
    soap_ = nullptr;
}

bool Soap::bind(const std::optional<std::string>& host, int port)
{
    return soap_valid_socket(soap_bind(soap_, host ? host->c_str() : nullptr, port, backlog));
}

bool Soap::accept()
{
    return soap_valid_socket(soap_accept(soap_));
}

// gSOAP's begin-serve, except for two requests that it would end without an
// answer: one that the input bounds refused and an HTTP body that is no XML
// at all. Both get a sender fault over TCP; a datagram of either kind is
// dropped unanswered, as a fault to every sender of junk would multiply it.
bool Soap::begin_serve()
{
    soap_begin(soap_);
    if (soap_begin_recv(soap_) == SOAP_OK && soap_envelope_begin_in(soap_) == SOAP_OK &&
        soap_recv_header(soap_) == SOAP_OK && soap_body_begin_in(soap_) == SOAP_OK)
        return true;
    const bool not_xml = soap_->error == SOAP_POST && soap_->status == SOAP_POST;
    if (refused_input() || not_xml)
    {
        answer_refused(refused_input() ? std::string() : std::string("The request body is not a SOAP envelope."));
        return false;
    }
    if (soap_->error < SOAP_STOP)
        soap_send_fault(soap_);
    else
        soap_closesock(soap_);
    return false;
}

void Soap::answer_refused(const std::string& reason)
{
    if (io_mode_ == udp)
    {
        soap_closesock(soap_);
        return;
    }
    // The envelope's version may not have been read: faults then speak SOAP 1.2.
    if (soap_->version == 0)
        soap_->version = 2;
    const Input_refusal refusal = input_refusal(soap_);
    const std::string text =
        reason.empty() ? "The request " + refusal_text(refusal, input_bounds(soap_)) + "." : reason;
    soap_sender_fault(soap_, text.c_str(), nullptr);
    if (refusal != Input_refusal::none)
        drain_request(soap_);
    soap_send_fault(soap_);
}

bool Soap::refused_input() const
{
    return soap_ && input_refusal(soap_) != Input_refusal::none;
}

void Soap::end_request()
{
    soap_destroy(soap_);
    soap_end(soap_);
}

void Soap::close_connection()
{
    soap_closesock(soap_);
}

std::optional<std::string> Soap::soap_action() const
{
    if (soap_ && soap_->action)
        return std::string(soap_->action);
    return std::nullopt;
}

std::string Soap::fault_text() const
{
    std::ostringstream text;
    soap_stream_fault(soap_, text);
    return text.str();
}

bool Soap::has_no_socket_error() const
{
    return soap_->errnum == 0;
}

int Soap::socket_error() const
{
    return soap_->errnum;
}

Call_memory::~Call_memory()
{
    soap_destroy(soap_);
    soap_end(soap_);
}

int Soap::receiver_fault(const std::string& text)
{
    return soap_receiver_fault(soap_, text.c_str(), nullptr);
}

void Soap::respond_with_fault(const std::string& name, const keldo::log::Log_record_header& log_options)
{
    if (soap_->error == SOAP_OK)
        return;
    if (log_options.enabled)
        keldo::log::log_message(log_options, name + ": Responding with fault due to error number " +
                                                 std::to_string(soap_->error) + ".");
    soap_send_fault(soap_);
}

void Soap::set_timeout(double seconds)
{
    soap_->recv_timeout = gsoap_timeout(seconds);
}

void Soap::set_send_timeout(double seconds)
{
    soap_->send_timeout = gsoap_timeout(seconds);
}

void Soap::set_transfer_timeout(double seconds)
{
    soap_->transfer_timeout = gsoap_timeout(seconds);
}

void Soap::set_accept_timeout(double seconds)
{
    soap_->accept_timeout = gsoap_timeout(seconds);
}

// gSOAP takes the socket option itself (SO_REUSEADDR, 4 on some platforms).
void Soap::set_reuse_address()
{
    soap_->bind_flags = SO_REUSEADDR;
}

bool Soap::add_membership(const std::string& group, const std::string& log_prefix)
{
    ip_mreq request{};
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    int result = -1;
    int error = EINVAL;
    if (soap_ && inet_pton(AF_INET, group.c_str(), &request.imr_multiaddr) == 1)
    {
        result = setsockopt(soap_->master, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request));
        error = errno;
    }
    if (result == 0)
        return true;
    KELDO_LOG(Error, log_prefix + ": Adding group membership to port failed:\n  " + std::strerror(error));
    return false;
}

void Soap::set_user(void* object)
{
    soap_->user = object;
}

} // namespace keldo::ext::gsoap::util
