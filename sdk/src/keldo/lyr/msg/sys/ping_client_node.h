// The ping client of a client layer: pings the connected system through the
// network client node and turns answers and silence into the connection
// state (DISCONNECTED, CONNECTING, CONNECTED, LOST), each change published
// as a CONNECTION_STATE event.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/lyr/msg/sys/client_node_base.h"
#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace keldo::lyr::msg::sys::pimpl
{

class Ping_client_node : public Client_node_base
{
  public:
    using State = pb::controlmessages::v1::events::ConnectionStateEventMessage::ConnectionState;
    using State_signal =
        boost::signals2::signal<void(const Message_handle&), keldo::detail::Catching_combiner<void>>;

    // Waits between pings while not connected and while connected; the loss threshold.
    static constexpr double retry_period = 4.0;
    static constexpr double ping_period = 10.0;
    static constexpr double loss_threshold = 10.0;
    // Carried in each ping's bus message.
    static constexpr double ping_timeout = 4.0;

    // Disabled and DISCONNECTED until Start; both times are now. Times are
    // the shared timer's (util::steady_utc_clock).
    explicit Ping_client_node(boost::posix_time::ptime now = util::steady_utc_clock());
    ~Ping_client_node() override;

    // Joins the bus for PING and GET_CONNECTION_STATISTICS answers.
    void attach(std::shared_ptr<Service_bus> bus);

    void on_layer_event(Layer_event event);
    void on_timer(const boost::posix_time::ptime& now) override;
    // Every answered PING or GET_CONNECTION_STATISTICS counts as a sign of
    // life. A PING answer whose instance id differs from the last one seen
    // is a new instance of the service: published as on a renewed link.
    void on_message(const Message_ptr& message, const boost::posix_time::ptime& now);
    void on_message(const Message_ptr& message) { on_message(message, util::steady_utc_clock()); }
    // The network client node's link broke and was made again: a connected
    // system may be a new instance (restarted before its loss was noticed),
    // so its loss and its return are published, and what the GUI knows of it
    // is asked anew as after every loss.
    void on_link_renewed();

    // Emits each state change as a message with one CONNECTION_STATE event.
    State_signal& state_signal() { return state_signal_; }

    State state() const;
    bool enabled() const;
    std::int32_t ping_counter() const;

  private:
    void reset();
    void change_state(const char* text, State state);
    void send_ping(const boost::posix_time::ptime& now);

    State_signal state_signal_;
    mutable std::mutex mutex_;
    bool enabled_ = false;
    boost::posix_time::ptime last_sent_;
    boost::posix_time::ptime last_received_;
    std::int32_t counter_ = 0;
    State state_;
    // The instance id of the last PING answer that carried one.
    std::string instance_;
};

} // namespace keldo::lyr::msg::sys::pimpl
