// A ZeroMQ endpoint of one context and one socket of a given type, bound for
// PUB and PULL and connected otherwise, re-made by setup_socket: one-way
// traffic (event publisher, discovery answers, the network writer) through
// send, and the request/reply round trip of a REQ socket through request and
// send_request.
#pragma once

#include "keldo/ext/zmq/accepted_connection_bound.h"
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/log/logger.h"

#include <zmq.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#pragma GCC visibility push(default)

namespace keldo::ext::zmq
{

// A request whose answer did not come as one complete control message.
KELDO_OPEN_EXCEPTION(Request_error, Exception, "keldo::ext::zmq");
// The client was not connected, or the request could not be queued in time.
KELDO_OPEN_EXCEPTION(Request_not_sent, Request_error, "keldo::ext::zmq");
// No answer within the time-out; the client has made its socket anew.
KELDO_OPEN_EXCEPTION(Request_timeout, Request_error, "keldo::ext::zmq");
// An answer came but is not one complete control message.
KELDO_OPEN_EXCEPTION(Undecodable_answer, Request_error, "keldo::ext::zmq");

} // namespace keldo::ext::zmq

#pragma GCC visibility pop

namespace keldo::ext::zmq
{

template <typename Message_handle, typename Transcoder, typename Composer = Zmq_composer> class Zmq_client
{
  public:
    using Settings = std::map<std::string, std::string>;
    using Hook = std::function<void(::zmq::context_t&, ::zmq::socket_t&)>;

    // Makes the context (1 I/O thread, 1023 sockets), applies the composer
    // settings (for example the CURVE server key of a publisher) and sets the
    // socket up once. A CURVE part switched on with an unusable key throws
    // Curve_key_error, and no socket is bound or connected. A composer given
    // by the caller (whose monitor it watches from the first event on) is
    // used in place of a new one.
    Zmq_client(int socket_type, std::string endpoint, int reply_timeout_ms, int settle_time_ms,
               Hook before = {}, Hook after = {}, const Settings& settings = {},
               std::shared_ptr<Composer> composer = nullptr)
        : socket_type_(socket_type), endpoint_(std::move(endpoint)), context_(1, 1023),
          reply_timeout_ms_(reply_timeout_ms), settle_time_ms_(settle_time_ms), before_(std::move(before)),
          after_(std::move(after)), composer_(composer ? std::move(composer) : std::make_shared<Composer>())
    {
        for (const auto& [key, value] : settings)
            composer_->apply_zmq_server_setting(key, value);
        composer_->check_security();
        setup_socket();
        // The monitor watches the first set-up only. The CURVE parts stay as
        // configured, so a socket made again never runs in the clear.
        composer_->set_monitor_enabled(false);
    }

    Zmq_client(const Zmq_client&) = delete;
    Zmq_client& operator=(const Zmq_client&) = delete;

    ~Zmq_client()
    {
        bound_.reset();
        composer_->shutdown();
        socket_.close();
    }

    // Makes a new socket (closing the previous one). A failure is logged
    // (with its endpoint at Debug) and leaves the client unconnected, except a CURVE failure,
    // which throws Curve_key_error.
    void setup_socket()
    {
        KELDO_LOG(Debug, "Zmq-client setup_socket: " + endpoint_);
        connected_ = false;
        awaiting_reply_ = false;
        try
        {
            bound_.reset();
            composer_->abort();
            socket_ = ::zmq::socket_t(context_, socket_type_);
            composer_->configure(context_, socket_, 0);
            if (before_)
                before_(context_, socket_);
            if (socket_type_ == ZMQ_ROUTER)
                socket_.set(::zmq::sockopt::connect_routing_id, peer_routing_id());
            if (socket_type_ == ZMQ_PUB || socket_type_ == ZMQ_PULL)
                bound_ = bind_for_peers(context_, socket_, endpoint_, composer_->monitor());
            else
                socket_.connect(endpoint_);
            composer_->configure(context_, socket_, 1);
            if (after_)
                after_(context_, socket_);
            socket_.set(::zmq::sockopt::linger, 0);
            connected_ = true;
        }
        catch (const Curve_key_error&)
        {
            bound_.reset();
            socket_.close();
            throw;
        }
        catch (const std::exception& e)
        {
            log::log_exception(log::Severity::Warning, e);
            KELDO_LOG(Debug, std::string(e.what()) + " url: " + endpoint_ +
                                 " socket_type: " + std::to_string(socket_type_));
        }
        if (settle_time_ms_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(settle_time_ms_));
        composer_->drain_events();
    }

    // Sends one message; false when libzmq would block (or the client is not
    // connected). Other libzmq failures throw zmq::error_t. A ROUTER client
    // sends [peer routing id][message], so that the peer it connected to gets
    // the message alone. A REQ client first takes the reply to its last
    // message: while that is still out the message is not sent (false), and
    // after reply_timeout_ms without it the socket is made anew (logged).
    bool send(const Message_handle& message)
    {
        if (!connected_)
            return false;
        if (socket_type_ == ZMQ_REQ && !take_reply())
            return false;
        auto part = Transcoder::encode(message);
        if (socket_type_ == ZMQ_ROUTER)
        {
            ::zmq::message_t id(peer_routing_id().data(), peer_routing_id().size());
            if (!socket_.send(id, ::zmq::send_flags::sndmore))
                return false;
        }
        const bool sent = socket_.send(part, ::zmq::send_flags::none).has_value();
        if (sent && socket_type_ == ZMQ_REQ)
        {
            awaiting_reply_ = true;
            request_sent_ = std::chrono::steady_clock::now();
        }
        // Sending never waits for a monitor event.
        composer_->drain_pending_events();
        return sent;
    }

    // The routing id that a ROUTER client gives the peer it connects to.
    static const std::string& peer_routing_id()
    {
        static const std::string id = "keldo-peer";
        return id;
    }

    // One round trip of a REQ client, under the client's mutex: sends the
    // request and waits at most timeout_ms (a negative time-out counts as 0)
    // for the answer, which is returned as a new message. Throws
    // Request_not_sent when the client is not connected or the request cannot
    // be queued within the time-out, Request_timeout when no answer came (the
    // socket is then made anew, since a REQ socket that missed its answer
    // cannot send again; a late answer to the old socket is never taken for
    // the next request's), and Undecodable_answer when the answer is not one
    // complete control message (the socket stays usable). libzmq failures
    // throw zmq::error_t.
    Message_handle request(const Message_handle& message, int timeout_ms)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_)
            throw Request_not_sent(format("The client of %s is not connected.", endpoint_));
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
        const std::string wait = std::to_string(std::max(timeout_ms, 0));

        auto part = Transcoder::encode(message);
        if (!wait_for(ZMQ_POLLOUT, deadline) || !socket_.send(part, ::zmq::send_flags::dontwait))
        {
            composer_->drain_events();
            throw Request_not_sent(
                format("The request could not be sent to %s within %s ms.", endpoint_, wait));
        }
        if (!wait_for(ZMQ_POLLIN, deadline))
        {
            setup_socket();
            throw Request_timeout(format("No answer from %s within %s ms.", endpoint_, wait));
        }

        ::zmq::message_t answer;
        (void)socket_.recv(answer, ::zmq::recv_flags::dontwait);
        // An answer is one part; the parts after it are read so that the
        // socket is ready for the next request.
        bool single = true;
        for (bool more = answer.more(); more; single = false)
        {
            ::zmq::message_t rest;
            if (!socket_.recv(rest, ::zmq::recv_flags::dontwait))
                break;
            more = rest.more();
        }
        composer_->drain_events();
        Message_handle decoded;
        if (!single || !Transcoder::decode(answer.data(), answer.size(), decoded))
            throw Undecodable_answer(
                format("The answer from %s is not a complete control message.", endpoint_));
        return decoded;
    }

    // The round trip for callers that look for a response in what comes
    // back: the answer, or the request itself when none could be had (not
    // connected, not sent, time-out with the socket made anew, undecodable
    // answer). A failure other than those is logged at Warning.
    Message_handle send_request(const Message_handle& message, int timeout_ms)
    {
        try
        {
            return request(message, timeout_ms);
        }
        catch (const Request_error&)
        {
        }
        catch (const std::exception& e)
        {
            log::log_exception(log::Severity::Warning, e);
        }
        return message;
    }

    bool connected() const { return connected_; }
    // Ends a wait of request() that is under way (it throws zmq::error_t)
    // and every later use of the client's sockets; safe from another thread.
    void interrupt() { context_.shutdown(); }
    // Serializes the client's users: the event publisher takes it around
    // send; request takes it itself, so a caller must not hold it then.
    std::mutex& mutex() { return mutex_; }
    int reply_timeout_ms() const { return reply_timeout_ms_; }
    const std::shared_ptr<Composer>& composer() const { return composer_; }
    ::zmq::socket_t& socket() { return socket_; }

  private:
    // Whether the REQ socket may send: no reply is outstanding, or it has
    // come (and is read), or it is overdue and the socket was made anew.
    bool take_reply()
    {
        if (!awaiting_reply_)
            return true;
        ::zmq::message_t reply;
        if (socket_.recv(reply, ::zmq::recv_flags::dontwait))
        {
            for (bool more = reply.more(); more;)
            {
                ::zmq::message_t rest;
                if (!socket_.recv(rest, ::zmq::recv_flags::dontwait))
                    break;
                more = rest.more();
            }
            awaiting_reply_ = false;
            return true;
        }
        if (std::chrono::steady_clock::now() - request_sent_ < std::chrono::milliseconds(reply_timeout_ms_))
            return false;
        KELDO_LOG(Warning, format("No reply from %s within %s ms; the socket is made anew.", endpoint_,
                                  std::to_string(reply_timeout_ms_)));
        setup_socket();
        return connected_;
    }

    // Polls the socket for the event until the deadline; a signal that
    // interrupts the wait does not end it.
    bool wait_for(short event, std::chrono::steady_clock::time_point deadline)
    {
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            ::zmq::pollitem_t item{socket_.handle(), 0, event, 0};
            const int ready = zmq_poll(&item, 1, std::max<long>(left.count(), 0));
            if (ready < 0 && zmq_errno() != EINTR)
                throw ::zmq::error_t();
            if (ready > 0 && (item.revents & event))
                return true;
            if (left.count() <= 0)
                return false;
        }
    }

    int socket_type_;
    std::string endpoint_;
    ::zmq::context_t context_;
    ::zmq::socket_t socket_;
    bool connected_ = false;
    bool awaiting_reply_ = false;
    std::chrono::steady_clock::time_point request_sent_;
    std::mutex mutex_;
    int reply_timeout_ms_;
    int settle_time_ms_;
    Hook before_;
    Hook after_;
    std::shared_ptr<Composer> composer_;
    // The bound of a socket bound for peers; it goes before the socket.
    std::unique_ptr<Accepted_connection_bound> bound_;
};

} // namespace keldo::ext::zmq
