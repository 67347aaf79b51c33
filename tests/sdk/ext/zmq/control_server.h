// A control server on a free loopback port, serving on a thread of its own,
// whose handler answers PING and throws on GET_PIPELINE.
#pragma once

#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/pb/controlmessages/control_message.h"

#include "support/peers/free_port.h"
#include "support/wait.h"

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace keldo::test
{

namespace v1 = keldo::pb::controlmessages::v1;
using keldo::msg::zmq::Message_handle;
using Handler = keldo::ext::zmq::Request_handler<Message_handle>;
using Control_server = keldo::ext::zmq::Zmq_server<Message_handle, Handler, keldo::msg::zmq::Safe_transcoder,
                                                   keldo::ext::zmq::Zmq_composer>;

// The response is written into the message that carried the request, so the caller gets its own
// handle back. GET_PIPELINE is the one type that throws; every other type is answered as a ping.
inline Message_handle answer_ping(Message_handle message)
{
    {
        // The inner braces end the write access before the handle is returned, and also when the
        // throw below unwinds.
        auto access = message->write();
        if (access->request().type() == v1::GET_PIPELINE)
            throw std::runtime_error("handler failed");
        keldo::pb::controlmessages::make_response(*access).MutableExtension(
            v1::PingResponseMessage::PingResponse);
    }
    return message;
}

// Settings as the service starts from: every key known, monitor off.
inline std::map<std::string, std::string> server_settings(std::map<std::string, std::string> extra = {})
{
    // Later assignments win: defaults first, then monitor, then the extras. An extra of
    // {"monitor", "on"} therefore beats the "off" set here.
    std::map<std::string, std::string> settings;
    keldo::ext::zmq::Zmq_composer::default_settings(settings);
    settings["monitor"] = "off";
    for (auto& [key, value] : extra)
        settings[key] = value;
    return settings;
}

class Running_control_server
{
  public:
    // Members are initialised in declaration order, so endpoint_ and composer_ exist before
    // server_ is built from them. The thread is started in the body, once everything its callbacks
    // touch is in place.
    explicit Running_control_server(std::map<std::string, std::string> settings = server_settings(),
                                    int poll_timeout_ms = 100)
        : endpoint_("tcp://127.0.0.1:" + std::to_string(free_loopback_port())),
          composer_(std::make_shared<keldo::ext::zmq::Zmq_composer>()),
          server_(std::make_shared<Control_server>(
              ZMQ_REP, endpoint_,
              std::make_shared<keldo::ext::zmq::Function_request_handler<Message_handle>>(
                  [this](Message_handle m)
                  {
                      // Counted before the answer is made, so a GET_PIPELINE request that ends in
                      // a throw is counted too.
                      ++requests_;
                      return answer_ping(std::move(m));
                  }),
              poll_timeout_ms, settings, -1, composer_))
    {
        // Clients connect once the socket is bound: a connect to a port with
        // no listener yet may meet itself on loopback.
        server_->set_after_bind(
            [this](zmq::context_t& context, zmq::socket_t& socket)
            {
                // The callback is installed before the thread starts, or the bind could pass
                // unnoticed and bound_ stay false. The flag is set last, so a client that waited
                // for it also finds the composer's phase 1 done.
                composer_->configure(context, socket, 1);
                bound_ = true;
            });
        thread_ = std::thread([this] { server_->run(); });
        keldo::test::wait_until([this] { return bound_.load(); });
    }
    ~Running_control_server()
    {
        // stop() must come before join(), which waits for run() to return. Both lambdas hold this,
        // so the thread has to end before any member is destroyed.
        server_->stop();
        thread_.join();
    }

    const std::string& endpoint() const { return endpoint_; }
    Control_server& server() { return *server_; }
    keldo::ext::zmq::Zmq_composer& composer() { return *composer_; }
    // May be read while the server is still handling requests, which is why the counter is atomic.
    int requests() const { return requests_; }

  private:
    std::string endpoint_;
    std::shared_ptr<keldo::ext::zmq::Zmq_composer> composer_;
    std::atomic<int> requests_{0};
    std::atomic<bool> bound_{false};
    std::shared_ptr<Control_server> server_;
    std::thread thread_;
};

} // namespace keldo::test
