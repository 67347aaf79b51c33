// The events forwarder: every message that the service publishes on its
// events socket goes to the Socket.IO server as JSON text in the event
// "event", unless its JSON reaches the message limit.
#pragma once

#include "socket_io_server.h"

#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"

#include <condition_variable>
#include <mutex>

namespace keldo::xtn::socketio
{

using Event_receiver = ext::zmq::Function_message_receiver<Message_handle>;
using Event_subscriber = ext::zmq::Zmq_server<Message_handle, Event_receiver,
                                              keldo::msg::zmq::Safe_transcoder, ext::zmq::Zmq_composer>;

class Socket_io_events final : public cap::run::Extension_runnable
{
  public:
    static constexpr std::uint64_t default_max_message_bytes = 10000000;

    Socket_io_events(std::string events_endpoint, std::string socket_io_address);
    ~Socket_io_events() override;

    void set_max_message_bytes(std::uint64_t bytes) { max_message_bytes_ = bytes; }

    int type() const override;
    // Blocks until stop. A stop during the first second's pause ends it
    // before the subscriber exists.
    void start() override;
    void stop() override;

    void forward_event(const Message_handle& message);

  private:
    std::string events_endpoint_;
    std::string socket_io_address_;
    std::unique_ptr<ext::sio::Client> client_;
    std::atomic<std::uint64_t> max_message_bytes_{default_max_message_bytes};

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::shared_ptr<Event_subscriber> subscriber_;
};

} // namespace keldo::xtn::socketio
