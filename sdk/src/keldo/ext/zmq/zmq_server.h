// A ZeroMQ endpoint that waits for frames and hands each decoded message to a
// handler: in its request/reply form it sends the handler's answer back (on a
// SUB or PULL socket the handler's result is dropped), in its receive-only
// form (a handler with receive instead of request) it never sends. Every pass
// of its loop has a fresh context and socket; after an error it makes new ones.
#pragma once

#include "keldo/ext/zmq/accepted_connection_bound.h"
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/ext/zmq/zmq_monitor.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/run/runnable_wrapper_with_type.h"
#include "keldo/util/replace_file.h"

#include <boost/signals2/connection.hpp>

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace keldo::ext::zmq
{

// What a server hands its requests to: the answer to one decoded request
// (usually the same message with the response written into it).
template <typename Message_handle> class Request_handler
{
  public:
    virtual ~Request_handler() = default;
    virtual Message_handle request(Message_handle message) = 0;
};

// A handler made of a function.
template <typename Message_handle> class Function_request_handler : public Request_handler<Message_handle>
{
  public:
    explicit Function_request_handler(std::function<Message_handle(Message_handle)> function)
        : function_(std::move(function))
    {
    }
    Message_handle request(Message_handle message) override { return function_(std::move(message)); }

  private:
    std::function<Message_handle(Message_handle)> function_;
};

// What a receive-only server hands its messages to.
template <typename Message_handle> class Message_receiver
{
  public:
    virtual ~Message_receiver() = default;
    virtual void receive(Message_handle message) = 0;
};

// A receiver made of a function.
template <typename Message_handle> class Function_message_receiver : public Message_receiver<Message_handle>
{
  public:
    explicit Function_message_receiver(std::function<void(Message_handle)> function)
        : function_(std::move(function))
    {
    }
    void receive(Message_handle message) override { function_(std::move(message)); }

  private:
    std::function<void(Message_handle)> function_;
};

// Whether a handler makes the receive-only form: it is a Message_receiver.
template <typename Handler, typename Message_handle>
using Is_message_receiver = std::is_base_of<Message_receiver<Message_handle>, Handler>;

// Handler: any class with Message_handle request(Message_handle), or, for the
// receive-only form, a Message_receiver.
// Transcoder: decode, encode and undecodable_answer as Safe_transcoder has
// them (the receive-only form needs decode only).
// Composer: the socket configurers (Zmq_composer).
template <typename Message_handle, typename Handler, typename Transcoder, typename Composer> class Zmq_server
{
  public:
    using Settings = std::map<std::string, std::string>;
    using Hook = std::function<void(::zmq::context_t&, ::zmq::socket_t&)>;
    // Frames a receiver takes after one poll, before it polls again.
    static constexpr int receive_batch = 64;

    // Applies the settings to the composer in key order. A CURVE part
    // switched on with an unusable key throws Curve_key_error here, before
    // any socket exists.
    Zmq_server(int socket_type, std::string endpoint, std::shared_ptr<Handler> handler, int poll_timeout_ms,
               const Settings& settings, int idle_poll_limit, std::shared_ptr<Composer> composer)
        : socket_type_(socket_type), poll_timeout_ms_(poll_timeout_ms), endpoint_(std::move(endpoint)),
          handler_(std::move(handler)), idle_poll_limit_(idle_poll_limit), composer_(std::move(composer))
    {
        if (!handler_ || !composer_)
            throw Invalid_pointer();
        for (const auto& [key, value] : settings)
            composer_->apply_zmq_server_setting(key, value);
        composer_->check_security();
        before_bind_ = [composer = composer_](::zmq::context_t& c, ::zmq::socket_t& s)
        { composer->configure(c, s, 0); };
        after_bind_ = [composer = composer_](::zmq::context_t& c, ::zmq::socket_t& s)
        { composer->configure(c, s, 1); };
    }

    Zmq_server(const Zmq_server&) = delete;
    Zmq_server& operator=(const Zmq_server&) = delete;

    // Serves until stop(). A stop() that came before run() makes it return at once.
    void run()
    {
        {
            const std::lock_guard<std::mutex> lock(start_mutex_);
        }
        const std::string endpoint = endpoint_;
        while (running_)
        {
            try
            {
                serve(endpoint);
            }
            catch (const Curve_key_error& e)
            {
                // Going on would mean serving without the configured keys.
                KELDO_LOG_STREAM(Warning) << endpoint << std::endl;
                log::log_exception(log::Severity::Error, e);
                {
                    const std::lock_guard<std::mutex> lock(start_mutex_);
                    security_failure_ = e.what();
                }
                running_ = false;
            }
            catch (const std::exception& e)
            {
                KELDO_LOG_STREAM(Warning) << endpoint << std::endl;
                log::log_exception(log::Severity::Warning, e);
                pause_after_failure();
            }
        }
    }

    // Runnable form: start blocks in run().
    void start() { run(); }

    // Ends run() within one poll timeout. The monitor is stopped by the
    // serving thread itself when it closes its socket: libzmq sockets are not
    // to be touched from two threads.
    // The total of the frames that did not decode is told here.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(start_mutex_);
            running_ = false;
        }
        wake_.notify_all();
        undecodable_.close();
    }

    // Undoes a stop, so that the next run() serves again: the engine starts
    // a stopped receiver again without making it anew (see
    // Blocking_runnable_wrapper). A stop after rearm still ends that run.
    void rearm()
    {
        const std::lock_guard<std::mutex> lock(start_mutex_);
        running_ = true;
    }

    bool running() const { return running_; }

    // The text of the CURVE failure that ended run(), if one did.
    std::optional<std::string> security_failure() const
    {
        const std::lock_guard<std::mutex> lock(start_mutex_);
        return security_failure_;
    }

    // Before run(). Frames larger than this many bytes are refused by libzmq
    // (ZMQ_MAXMSGSIZE), which ends the connection they came on instead of
    // taking them into memory; -1 (the default) sets no limit. libzmq does not
    // connect again after such an end, so a connecting socket (SUB) whose
    // connection ends without a reconnection attempt is made anew, and each
    // such end is told to the refused-frame handler. A bound socket's peer
    // connects again by itself; libzmq tells that end apart from a peer that
    // left by nothing, so it is not counted. Needs the composer's monitor.
    void set_max_message_size(std::int64_t bytes) { max_message_size_ = bytes; }
    void set_refused_frame_handler(std::function<void()> handler) { refused_frame_ = std::move(handler); }

    // Before run(). The queue that the in-place writes of the requests share
    // while they wait for one another: once a write waited, it is cleared
    // after the first answer behind which no request waits.
    void set_write_queue(std::shared_ptr<util::Write_queue> queue) { write_queue_ = std::move(queue); }

    // Before run(). The descriptors that a bound socket's peers leave free
    // (the descriptor reserve, or the control part of it for the control port).
    void set_descriptor_reserve(std::size_t reserve) { descriptor_reserve_ = reserve; }

    void set_before_bind(Hook hook) { before_bind_ = std::move(hook); }
    void set_after_bind(Hook hook) { after_bind_ = std::move(hook); }
    const std::shared_ptr<Composer>& composer() const { return composer_; }
    const std::string& endpoint() const { return endpoint_; }

  private:
    // Stops the monitor before its socket and context go, also while an
    // exception unwinds: a pair socket left open would block the context's end.
    struct Monitor_guard
    {
        Composer& composer;
        ~Monitor_guard() { composer.abort(); }
    };

    void serve(const std::string& endpoint)
    {
        const int limit = idle_poll_limit_;
        ::zmq::context_t context(1, 1023);
        ::zmq::socket_t socket(context, socket_type_);
        const Monitor_guard monitor_guard{*composer_};
        // Bounded, so that closing never waits long for a peer that left.
        socket.set(::zmq::sockopt::linger, 1000);
        if (max_message_size_ >= 0)
            socket.set(::zmq::sockopt::maxmsgsize, max_message_size_);
        Connection_watch watch;
        boost::signals2::scoped_connection watching;
        if (max_message_size_ >= 0 && socket_type_ == ZMQ_SUB)
            watching = composer_->monitor().signal().connect([&watch](const Event_type& event)
                                                             { watch.see(event); });

        if (before_bind_)
            before_bind_(context, socket);
        // Declared after the monitor's guard: it goes first.
        std::unique_ptr<Accepted_connection_bound> bound;
        if (socket_type_ == ZMQ_SUB)
        {
            socket.set(::zmq::sockopt::subscribe, "");
            socket.connect(endpoint);
        }
        else
            bound = bind_for_peers(context, socket, endpoint, composer_->monitor(), descriptor_reserve_);
        if (after_bind_)
            after_bind_(context, socket);
        composer_->drain_events();

        // A socket that answers waits for each request in its receive,
        // bounded by the poll timeout: one wait in the socket's own mailbox,
        // where a poll first and a receive after it would ask the socket for
        // its events three times and wait in a system call of their own,
        // on every request. What a turn does is the same either way: at most
        // one request is served, a turn without one counts against the idle
        // limit, and pending monitor events are handled after it.
        const bool waits_in_receive = !Is_message_receiver<Handler, Message_handle>::value && !receive_only();
        if (waits_in_receive)
            socket.set(::zmq::sockopt::rcvtimeo, poll_timeout_ms_);
        int left = limit == -1 ? 1 : limit;
        while (running_ && left > 0 && !watch.ended_for_good())
        {
            bool readable = true;
            if (!waits_in_receive)
            {
                ::zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
                ::zmq::poll(&item, 1, std::chrono::milliseconds(poll_timeout_ms_));
                readable = (item.revents & ZMQ_POLLIN) != 0;
            }
            if (limit != -1)
                --left;
            if (readable && serve_request(socket))
            {
                left = limit == -1 ? 1 : limit;
                // A receiver takes the frames that are already there without
                // a poll each (a bounded batch, so that a stop or a monitor
                // event waits for no more than that).
                if constexpr (Is_message_receiver<Handler, Message_handle>::value)
                    for (int taken = 1; taken < receive_batch && running_ && serve_request(socket); ++taken)
                    {
                    }
            }
            composer_->drain_pending_events();
        }
        if (running_ && left == 0)
            KELDO_LOG_STREAM(Debug) << "Zmq-server reconfiguring zmq socket" << std::endl;
        if (running_ && watch.ended_for_good() && refused_frame_)
            refused_frame_();
    }

    // A connecting socket's connection ends (Disconnected) and libzmq plans
    // to connect again (Connect_retried) right after it, unless the end came
    // from a protocol error: a frame beyond the maximum size, or bytes that
    // are no ZMTP. Touched on the serving thread only.
    struct Connection_watch
    {
        static constexpr std::chrono::milliseconds retry_grace{200};

        void see(Event_type event)
        {
            if (event == Event_type::Disconnected)
                ended = std::chrono::steady_clock::now();
            else if (event == Event_type::Connect_retried || event == Event_type::Connected)
                ended.reset();
        }
        bool ended_for_good() const
        {
            return ended && std::chrono::steady_clock::now() - *ended >= retry_grace;
        }

        std::optional<std::chrono::steady_clock::time_point> ended;
    };

    // One request: receive all its parts, answer it (the receive-only form
    // hands a message that decodes to the handler and drops one that does
    // not). False when nothing was there.
    bool serve_request(::zmq::socket_t& socket)
    {
        if constexpr (Is_message_receiver<Handler, Message_handle>::value)
        {
            ::zmq::message_t frame;
            if (!socket.recv(frame, ::zmq::recv_flags::dontwait))
                return false;
            // A message is one frame; one of several parts is no message.
            bool single = true;
            for (bool more = frame.more(); more; single = false)
            {
                ::zmq::message_t rest;
                if (!socket.recv(rest, ::zmq::recv_flags::dontwait))
                    break;
                more = rest.more();
            }
            Message_handle message;
            if (single && Transcoder::decode(frame.data(), frame.size(), message))
                handler_->receive(std::move(message));
            else
                undecodable_.count();
            return true;
        }
        else
            return serve_and_answer(socket);
    }

    bool serve_and_answer(::zmq::socket_t& socket)
    {
        ::zmq::message_t frame;
        if (!socket.recv(frame, ::zmq::recv_flags::none))
            return false;
        // A request is one part; the parts after it are read and the request
        // is answered as undecodable, so the socket stays ready for the next.
        bool single = true;
        for (bool more = frame.more(); more;)
        {
            ::zmq::message_t rest;
            if (!socket.recv(rest, ::zmq::recv_flags::none))
                break;
            more = rest.more();
            single = false;
        }

        Message_handle request;
        Message_handle answer;
        if (receive_only())
        {
            // Nothing goes back on a subscriber or pull socket; what does not
            // decode is logged and dropped.
            if (single && Transcoder::decode(frame.data(), frame.size(), request))
                handler_->request(request);
            else
                undecodable_.count();
            return true;
        }
        if (single && Transcoder::decode(frame.data(), frame.size(), request))
        {
            answer = handler_->request(request);
            if (!answer)
                answer = request;
        }
        else
            answer = Transcoder::undecodable_answer(frame.data(), frame.size());
        auto reply = Transcoder::encode(answer);
        socket.send(reply, ::zmq::send_flags::none);
        if (write_queue_ && write_queue_->waited() && !(socket.get(::zmq::sockopt::events) & ZMQ_POLLIN))
            write_queue_->clear();
        return true;
    }

    bool receive_only() const { return socket_type_ == ZMQ_SUB || socket_type_ == ZMQ_PULL; }

    void pause_after_failure()
    {
        std::unique_lock<std::mutex> lock(start_mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(poll_timeout_ms_), [this] { return !running_; });
    }

    mutable std::mutex start_mutex_;
    int socket_type_;
    std::atomic<bool> running_{true};
    int poll_timeout_ms_;
    std::string endpoint_;
    std::shared_ptr<Handler> handler_;
    int idle_poll_limit_;
    Hook before_bind_;
    Hook after_bind_;
    std::shared_ptr<Composer> composer_;
    std::condition_variable wake_;
    std::optional<std::string> security_failure_;
    std::int64_t max_message_size_ = -1;
    std::size_t descriptor_reserve_ = net::descriptor_reserve;
    std::function<void()> refused_frame_;
    std::shared_ptr<util::Write_queue> write_queue_;
    // Any peer can send frames that do not decode, as fast as it likes.
    log::Counting_throttle undecodable_{
        std::chrono::seconds(10), [endpoint = endpoint_](const log::Counting_throttle::Report& report)
        {
            if (report.closing)
                KELDO_LOG(Warning, format("Zmq-server on '%s': %s message(s) in all that do not decode were "
                                          "dropped.",
                                          endpoint, std::to_string(report.total)));
            else
                KELDO_LOG(Warning,
                          format("Zmq-server on '%s': %s message(s) that do not decode were dropped "
                                 "(%s so far).",
                                 endpoint, std::to_string(report.count), std::to_string(report.total)));
        }};
};

// The server as a blocking runnable: start runs it, stop stops it.
template <typename Server> std::shared_ptr<run::Runnable> make_server_runnable(std::shared_ptr<Server> server)
{
    return std::make_shared<
        run::Runnable_wrapper_with_type<std::shared_ptr<Server>, run::Runnable::blocking>>(std::move(server));
}

} // namespace keldo::ext::zmq
