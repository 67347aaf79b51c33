#include "socket_io_server.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/protobuf_extensions.h"

#include <zmq.h>

namespace keldo::xtn::socketio
{

namespace pbc = keldo::pb::controlmessages::v1;

namespace
{

constexpr int control_timeout_ms = 10000;

} // namespace

const std::string& system_v2_service_name()
{
    static const std::string name = "system_v2_service";
    return name;
}

Socket_io_server::Socket_io_server(std::string control_endpoint, std::string socket_io_address,
                                   const std::vector<std::string>& blacklist)
    : control_endpoint_(std::move(control_endpoint)), socket_io_address_(std::move(socket_io_address)),
      blacklist_(8),
      control_client_(ZMQ_REQ, control_endpoint_, control_timeout_ms, 250, Control_client::Hook{},
                      Control_client::Hook{}, ext::zmq::control_client_settings()),
      client_(std::make_unique<ext::sio::Client>())
{
    blacklist_.max_load_factor(1.0f);
    for (const auto& name : blacklist)
        if (const auto* value = pbc::MessageType_descriptor()->FindValueByName(name))
            blacklist_.insert(value->number());
    keldo::pb::ensure_protobuf_extensions_linked();
    add_capability(system_v2_service_name());
}

Socket_io_server::~Socket_io_server()
{
    client_.reset();
}

int Socket_io_server::type() const
{
    return keldo::run::Runnable::non_blocking;
}

void Socket_io_server::start()
{
    next_request_id_ = 0;
    client_->set_reconnect_attempts(20);
    client_->set_reconnect_delay(5000);
    client_->set_reconnect_delay_max(25000);
    client_->socket().on("send-ctrl", [this](const ext::sio::Event& event) { on_send_ctrl(event); });
    client_->connect(socket_io_address_);
}

void Socket_io_server::stop()
{
    next_request_id_ = 0;
    client_->clear_con_listeners();
    client_->clear_socket_listeners();
    client_->sync_close();
    refusals_.close();
}

void Socket_io_server::on_send_ctrl(const ext::sio::Event& event)
{
    try
    {
        const std::string text = ext::sio::first_text_argument(event);
        if (text.empty())
            return;
        auto message = std::make_shared<pbc::MessageBase>();
        if (text.front() == '{')
        {
            std::string error;
            if (!ext::jsn::json_text_to_message(text, *message, true, error))
            {
                refusals_.refuse("Socket.IO: Could not transform JSON to Protobuf.");
                return;
            }
        }
        else
        {
            const auto* value = pbc::MessageType_descriptor()->FindValueByName(text);
            if (value == nullptr)
            {
                refusals_.refuse("Socket.IO.Server: Invalid query received: %s", text);
                return;
            }
            message->mutable_request()->set_type(static_cast<pbc::MessageType>(value->number()));
        }
        if (blacklist_.count(message->request().type()) != 0)
        {
            refusals_.refuse("Socket.IO: Blacklisted query received: %s", text);
            return;
        }
        if (!message->request().has_id())
            message->mutable_request()->set_id(next_request_id_++);
        const auto answer = control_client_.send_request(
            std::make_shared<Reader_writer_safe<pbc::MessageBase>>(std::move(message)), control_timeout_ms);
        const bool has_response = answer->read()->has_response();
        if (has_response)
            emit_reply(answer);
    }
    catch (const std::exception& e)
    {
        refusals_.refuse("Socket.IO: Could not process Socket.IO event: %s", e.what());
    }
}

void Socket_io_server::emit_reply(const Message_handle& message)
{
    const std::string json = ext::jsn::message_to_json_or_empty(message->read().get());
    if (json.empty())
    {
        KELDO_LOG(Warning, "Socket.IO: Could not transform Protobuf to JSON.");
        return;
    }
    if (client_->opened())
        client_->socket().emit("ctrl", json);
}

} // namespace keldo::xtn::socketio
