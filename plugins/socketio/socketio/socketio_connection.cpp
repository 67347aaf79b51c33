#include "socketio_connection.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/run/steady_period.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace keldo::cmp::plg::socketio
{

namespace pbc = keldo::pb::controlmessages::v1;

namespace
{

const std::set<int>& refused_json_types()
{
    static const std::set<int> types{pbc::START_PIPELINE, pbc::STOP_PIPELINE};
    return types;
}

const std::set<int>& refused_named_types()
{
    static const std::set<int> types{pbc::START_PIPELINE,
                                     pbc::STOP_PIPELINE,
                                     pbc::RENAME_PATH,
                                     pbc::DELETE_PATH,
                                     pbc::SET_RECORDING_NAME,
                                     pbc::CREATE_DIRECTORY,
                                     pbc::SET_COMPONENT_PROPERTY_VALUE,
                                     pbc::SET_PIPELINE,
                                     pbc::SET_GRABBER_PROPERTY_VALUE,
                                     pbc::LOAD_COMPONENTS};
    return types;
}

template <typename Message>
void emit_json(ext::sio::Client& client, const char* event, const Message& message)
{
    const auto reader = message->read();
    const std::string json = ext::jsn::message_to_json_or_empty(reader.get());
    if (json.empty())
    {
        KELDO_LOG(Warning, "Socket.IO: Could not transform Protobuf to JSON.");
        return;
    }
    client.socket().emit(event, json);
}

} // namespace

Socketio_connection::Socketio_connection(std::string host, std::int32_t port, std::string path,
                                         std::string user_name, std::string channel, double connect_timeout_s,
                                         Request_function request)
    : host_(std::move(host)), port_(port), path_(std::move(path)), user_name_(std::move(user_name)),
      channel_(std::move(channel)), connect_timeout_(run::steady_duration(connect_timeout_s)),
      request_(std::move(request)), client_(std::make_unique<ext::sio::Client>())
{
}

Socketio_connection::~Socketio_connection()
{
    end_wait();
    client_.reset();
}

bool Socketio_connection::start()
{
    try
    {
        end_wait();
        {
            const std::lock_guard<std::mutex> lock(wait_mutex_);
            closing_ = false;
        }
        log_in_due_ = true;
        // A connection that opens after start has returned logs in from here,
        // on the client's thread.
        client_->set_open_listener(
            [this]
            {
                {
                    // The client counts as open before this runs: a waiter
                    // that has not seen it yet holds the lock or waits.
                    const std::lock_guard<std::mutex> lock(wait_mutex_);
                }
                wait_changed_.notify_all();
                if (log_in_due_.exchange(false))
                    log_in();
            });
        const Connect_result result = connect();
        if (result == Connect_result::failed)
        {
            log_in_due_ = false;
            return false;
        }
        if (result == Connect_result::open && log_in_due_.exchange(false))
            log_in();
        client_->socket().on("send-ctrl", [this](const ext::sio::Event& event) { on_send_ctrl(event); });
        for (int i = 1; i <= 4; ++i)
        {
            const std::string pipe = "data-" + std::to_string(i);
            client_->socket().on("send-" + pipe,
                                 [this, pipe](const ext::sio::Event& event) { on_send_data(event, pipe); });
        }
        if (result == Connect_result::waiting)
            watcher_ = std::thread(
                [this]
                {
                    if (wait_for_open(connect_deadline_))
                        return;
                    bool closing = false;
                    {
                        const std::lock_guard<std::mutex> lock(wait_mutex_);
                        closing = closing_;
                    }
                    if (!closing)
                        report_failed_connect();
                });
        return true;
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Warning, format("Could not start Socket.IO connection: %s", e.what()));
        return false;
    }
}

Socketio_connection::Connect_result Socketio_connection::connect()
{
    if (client_->opened())
        return Connect_result::open;
    url_ = "http://" + host_ + ":" + std::to_string(port_) + path_;
    client_->set_reconnect_attempts(10000);
    client_->set_reconnect_delay(10000);
    client_->set_reconnect_delay_max(20000);
    const auto now = std::chrono::steady_clock::now();
    connect_deadline_ = run::deadline_after(now, connect_timeout_);
    client_->connect(url_);
    // The host's control thread waits a little at most: a longer time-out
    // is waited out by the watcher.
    const auto start_deadline = std::min(connect_deadline_, run::deadline_after(now, start_wait_limit));
    if (wait_for_open(start_deadline))
        return Connect_result::open;
    if (connect_deadline_ > start_deadline)
    {
        const std::lock_guard<std::mutex> lock(wait_mutex_);
        if (!closing_)
            return Connect_result::waiting;
    }
    // The client keeps trying to reconnect until close.
    report_failed_connect();
    return Connect_result::failed;
}

bool Socketio_connection::wait_for_open(std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> lock(wait_mutex_);
    for (;;)
    {
        if (client_->opened())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (closing_ || now >= until)
            return false;
        wait_changed_.wait_for(lock, run::wait_slice(now, until));
    }
}

void Socketio_connection::report_failed_connect() const
{
    KELDO_LOG(
        Warning,
        format("Failed to connect to Socket.IO at: %s.\nTry to increase the connection timeout.", url_));
}

void Socketio_connection::end_wait()
{
    {
        const std::lock_guard<std::mutex> lock(wait_mutex_);
        closing_ = true;
    }
    wait_changed_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
}

void Socketio_connection::log_in()
{
    client_->socket().emit("sendUsername", user_name_);
    client_->socket().emit("sendHS", true);
    client_->socket().emit("createChannel", channel_);
    client_->socket().emit("connectToChannel", channel_);
}

void Socketio_connection::close()
{
    end_wait();
    log_in_due_ = false;
    client_->sync_close();
    client_->clear_con_listeners();
    refusals_.close();
}

void Socketio_connection::emit_data(const Data_message& message)
{
    emit_json(*client_, "data", message);
}

void Socketio_connection::emit_ctrl(const Control_message& message)
{
    emit_json(*client_, "ctrl", message);
}

void Socketio_connection::on_send_data(const ext::sio::Event& event, const std::string& pipe)
{
    try
    {
        const std::string text = ext::sio::first_text_argument(event);
        if (text.empty())
            return;
        auto message = std::make_shared<keldo::pb::container::v1::BaseType>();
        std::string error;
        if (!ext::jsn::json_text_to_message(text, *message, true, error))
        {
            refusals_.refuse("Socket.IO: Could not transform JSON to Protobuf.");
            return;
        }
        data_received_(message, pipe);
    }
    catch (const std::exception& e)
    {
        refusals_.refuse("Socket.IO: Could not process Socket.IO event: %s", e.what());
    }
}

void Socketio_connection::on_send_ctrl(const ext::sio::Event& event)
{
    const std::string text = ext::sio::first_text_argument(event);
    if (text.empty())
        return;
    try
    {
        auto message = std::make_shared<pbc::MessageBase>();
        if (text.front() == '{')
        {
            std::string error;
            if (!ext::jsn::json_text_to_message(text, *message, true, error))
            {
                refusals_.refuse("Socket.IO: Could not transform JSON to Protobuf.");
                return;
            }
            if (refused_json_types().count(message->request().type()) != 0)
            {
                refusals_.refuse("Socket.IO: Blacklisted JSON query received: %s", text);
                return;
            }
        }
        else
        {
            const auto* value = pbc::MessageType_descriptor()->FindValueByName(text);
            if (value == nullptr)
            {
                refusals_.refuse("Socket.IO: Invalid query received: %s", text);
                return;
            }
            if (refused_named_types().count(value->number()) != 0)
            {
                refusals_.refuse("Socket.IO: Blacklisted query received: %s", text);
                return;
            }
            message->mutable_request()->set_type(static_cast<pbc::MessageType>(value->number()));
        }
        if (!message->request().has_id())
            message->mutable_request()->set_id(next_request_id_++);
        const auto reply =
            request_(std::make_shared<Reader_writer_safe<pbc::MessageBase>>(std::move(message)));
        if (reply && reply->read()->has_response())
            emit_ctrl(reply);
    }
    catch (const std::exception& e)
    {
        refusals_.refuse("Socket.IO: Could not process Socket.IO event: %s", e.what());
    }
}

} // namespace keldo::cmp::plg::socketio
