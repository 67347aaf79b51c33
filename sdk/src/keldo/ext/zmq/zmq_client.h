// A ZeroMQ endpoint for one-way traffic (event publisher, discovery answers):
// one context and one socket of a given type, bound for PUB and PULL and
// connected otherwise, re-made by setup_socket.
#pragma once

#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/log/logger.h"

#include <zmq.hpp>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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
    // Curve_key_error, and no socket is bound or connected.
    Zmq_client(int socket_type, std::string endpoint, int reply_timeout_ms, int settle_time_ms,
               Hook before = {}, Hook after = {}, const Settings& settings = {})
        : socket_type_(socket_type), endpoint_(std::move(endpoint)), context_(1, 1023),
          reply_timeout_ms_(reply_timeout_ms), settle_time_ms_(settle_time_ms), before_(std::move(before)),
          after_(std::move(after)), composer_(std::make_shared<Composer>())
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
        composer_->shutdown();
        socket_.close();
    }

    // Makes a new socket (closing the previous one). A failure is logged and
    // printed and leaves the client unconnected, except a CURVE failure,
    // which throws Curve_key_error.
    void setup_socket()
    {
        std::cout << "Zmq-client setup_socket: " << endpoint_ << std::endl;
        connected_ = false;
        try
        {
            composer_->abort();
            socket_ = ::zmq::socket_t(context_, socket_type_);
            composer_->configure(context_, socket_, 0);
            if (before_)
                before_(context_, socket_);
            if (socket_type_ == ZMQ_PUB || socket_type_ == ZMQ_PULL)
                socket_.bind(endpoint_);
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
            socket_.close();
            throw;
        }
        catch (const std::exception& e)
        {
            log::log_exception(log::Severity::Warning, e);
            std::cout << e.what() << " url: " << endpoint_ << " socket_type: " << socket_type_ << std::endl;
        }
        if (settle_time_ms_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(settle_time_ms_));
        composer_->drain_events();
    }

    // Sends one message; false when libzmq would block (or the client is not
    // connected). Other libzmq failures throw zmq::error_t.
    bool send(const Message_handle& message)
    {
        if (!connected_)
            return false;
        auto part = Transcoder::encode(message);
        const bool sent = socket_.send(part, ::zmq::send_flags::none).has_value();
        composer_->drain_events();
        return sent;
    }

    bool connected() const { return connected_; }
    // Serializes the client's users (the event publisher takes it around send).
    std::mutex& mutex() { return mutex_; }
    int reply_timeout_ms() const { return reply_timeout_ms_; }
    const std::shared_ptr<Composer>& composer() const { return composer_; }
    ::zmq::socket_t& socket() { return socket_; }

  private:
    int socket_type_;
    std::string endpoint_;
    ::zmq::context_t context_;
    ::zmq::socket_t socket_;
    bool connected_ = false;
    std::mutex mutex_;
    int reply_timeout_ms_;
    int settle_time_ms_;
    Hook before_;
    Hook after_;
    std::shared_ptr<Composer> composer_;
};

} // namespace keldo::ext::zmq
