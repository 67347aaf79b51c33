// The Socket.IO component's side of its server: it connects, logs in
// ("sendUsername", "sendHS", "createChannel", "connectToChannel"), turns the
// server's "send-data-1" to "send-data-4" into data messages and its
// "send-ctrl" into control requests for the request function, and sends
// "data" and "ctrl" back.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/sio/sio_client.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace keldo::cmp::plg::socketio
{

using Control_message = std::shared_ptr<Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>>;
using Data_message = std::shared_ptr<Reader_writer_safe<keldo::pb::container::v1::BaseType>>;
using Request_function = std::function<Control_message(Control_message)>;

class Socketio_connection
{
  public:
    using Data_signal =
        boost::signals2::signal<void(std::shared_ptr<keldo::pb::container::v1::BaseType>, const std::string&),
                                keldo::detail::Catching_combiner<void>>;

    Socketio_connection(std::string host, std::int32_t port, std::string path, std::string user_name,
                        std::string channel, double connect_timeout_s, Request_function request);
    ~Socketio_connection();
    Socketio_connection(const Socketio_connection&) = delete;
    Socketio_connection& operator=(const Socketio_connection&) = delete;

    bool start();
    void close();
    void emit_data(const Data_message& message);
    void emit_ctrl(const Control_message& message);

    Data_signal& data_received() { return data_received_; }

    // The handlers of the server's events, run on the client's thread.
    void on_send_ctrl(const ext::sio::Event& event);
    void on_send_data(const ext::sio::Event& event, const std::string& pipe);

  private:
    bool connect();
    void log_in();

    std::string host_;
    std::int32_t port_;
    std::string path_;
    std::string user_name_;
    std::string channel_;
    double connect_timeout_s_;
    Request_function request_;
    std::unique_ptr<ext::sio::Client> client_;
    // Reset never, used by the network thread, read by tests.
    std::atomic<std::int32_t> next_request_id_{0};
    Data_signal data_received_;
};

} // namespace keldo::cmp::plg::socketio
