// The Socket.IO component's side of its server: it connects, logs in
// ("sendUsername", "sendHS", "createChannel", "connectToChannel"), turns the
// server's "send-data-1" to "send-data-4" into data messages and its
// "send-ctrl" into control requests for the request function, and sends
// "data" and "ctrl" back.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/log/refusal_log.h"
#include "keldo/ext/sio/sio_client.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

    // The longest that a start holds its caller (the host's control thread)
    // waiting for the server; a longer connect time-out goes on in the
    // background after the start has returned true.
    static constexpr std::chrono::seconds start_wait_limit{2};

    // The connect time-out is clamped as steady periods are (NaN and values
    // of 0 or less: no wait; beyond the clock's range: its largest duration).
    Socketio_connection(std::string host, std::int32_t port, std::string path, std::string user_name,
                        std::string channel, double connect_timeout_s, Request_function request);
    ~Socketio_connection();
    Socketio_connection(const Socketio_connection&) = delete;
    Socketio_connection& operator=(const Socketio_connection&) = delete;

    // Logs in once the connection opens. False when it did not open within
    // the connect time-out, or within its first start_wait_limit for longer
    // time-outs; then the wait goes on until the time-out (which logs the
    // failure) or until close.
    bool start();
    // Ends a wait for the connection at once.
    void close();
    // The bound of the client's send queue (see ext::sio::Client).
    void set_max_queued_bytes(std::uint64_t bytes) { client_->set_max_queued_bytes(bytes); }

    void emit_data(const Data_message& message);
    void emit_ctrl(const Control_message& message);

    Data_signal& data_received() { return data_received_; }

    // The handlers of the server's events, run on the client's thread.
    void on_send_ctrl(const ext::sio::Event& event);
    void on_send_data(const ext::sio::Event& event, const std::string& pipe);

  private:
    enum class Connect_result
    {
        open,
        failed,
        waiting, // still within the time-out, which the watcher waits out
    };

    Connect_result connect();
    void log_in();
    // Waits until the client is open, close is called or the deadline has
    // passed; true when open.
    bool wait_for_open(std::chrono::steady_clock::time_point until);
    void report_failed_connect() const;
    void end_wait();

    std::string host_;
    std::int32_t port_;
    std::string path_;
    std::string user_name_;
    std::string channel_;
    std::chrono::steady_clock::duration connect_timeout_;
    Request_function request_;
    std::unique_ptr<ext::sio::Client> client_;
    std::string url_;
    // The wait for the connection: woken by the client's open listener and by close.
    std::mutex wait_mutex_;
    std::condition_variable wait_changed_;
    bool closing_ = false;
    std::chrono::steady_clock::time_point connect_deadline_{};
    std::thread watcher_;
    // Set at start; whoever first sees the connection open logs in.
    std::atomic<bool> log_in_due_{false};
    // A few lines of each kind in a row, for reading what a peer sent.
    log::Refusal_log refusals_{log::Severity::Warning, 20};
    // Reset never, used by the network thread, read by tests.
    std::atomic<std::int32_t> next_request_id_{0};
    Data_signal data_received_;
};

} // namespace keldo::cmp::plg::socketio
