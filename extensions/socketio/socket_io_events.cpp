#include "socket_io_events.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/protobuf_extensions.h"

#include <chrono>

namespace keldo::xtn::socketio
{

Socket_io_events::Socket_io_events(std::string events_endpoint, std::string socket_io_address)
    : events_endpoint_(std::move(events_endpoint)), socket_io_address_(std::move(socket_io_address)),
      client_(std::make_unique<ext::sio::Client>())
{
    keldo::pb::ensure_protobuf_extensions_linked();
    add_capability(system_v2_service_name());
}

Socket_io_events::~Socket_io_events()
{
    subscriber_.reset();
    client_.reset();
}

int Socket_io_events::type() const
{
    return keldo::run::Runnable::blocking;
}

void Socket_io_events::start()
{
    // A stop from here on ends this start, whenever it comes.
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
        subscriber_.reset();
    }
    client_->set_reconnect_attempts(50);
    client_->set_reconnect_delay(5000);
    client_->set_reconnect_delay_max(25000);
    client_->connect(socket_io_address_);

    std::shared_ptr<Event_subscriber> subscriber;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; }))
        {
            subscriber_ = std::make_shared<Event_subscriber>(
                ZMQ_SUB, events_endpoint_,
                std::make_shared<Event_receiver>([this](Message_handle message) { forward_event(message); }),
                1000, ext::zmq::control_client_settings(), -1, std::make_shared<ext::zmq::Zmq_composer>());
            subscriber = subscriber_;
        }
    }
    // A stop after the subscriber exists stops it, before or during its loop.
    if (subscriber)
        subscriber->run();
    // A stop that met the connect above may have closed the client before
    // it connected: start leaves no connection behind.
    client_->sync_close();
}

void Socket_io_events::stop()
{
    client_->clear_con_listeners();
    client_->clear_socket_listeners();
    client_->sync_close();
    std::shared_ptr<Event_subscriber> subscriber;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        subscriber = subscriber_;
    }
    wake_.notify_all();
    if (subscriber)
        subscriber->stop();
}

void Socket_io_events::forward_event(const Message_handle& message)
{
    const auto reader = message->read();
    const std::string json = ext::jsn::message_to_json_or_empty(reader.get());
    if (json.empty())
    {
        KELDO_LOG(Warning, "Socket.IO.events: Could not transform Protobuf to JSON.");
        return;
    }
    const std::uint64_t limit = max_message_bytes_;
    if (json.size() >= limit)
    {
        KELDO_LOG(Warning,
                  "Socket.IO.events: exceeded " + std::to_string(limit) + " bytes on socket.io.events.");
        return;
    }
    if (client_->opened())
        client_->socket().emit("event", json);
}

} // namespace keldo::xtn::socketio
