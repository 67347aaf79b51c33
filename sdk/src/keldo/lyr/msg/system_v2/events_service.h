// The node "EVENT_SERVICE": spreads events to remote clients over a ZeroMQ
// PUB socket at the control port plus one, to observers in the process
// through a signal and to the bus nodes that subscribed, and turns log records
// of at least the "v2-log-events" severity into LOG_MESSAGE events.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/pb/backend.h"
#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/program_option.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <boost/program_options/variables_map.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::lyr::msg::system_v2::pimpl
{

using sys::Message_handle;

class Events_service
{
  public:
    using Event_signal =
        boost::signals2::signal<void(const Message_handle&), keldo::detail::Catching_combiner<void>>;
    using Publisher = ext::zmq::Zmq_client<Message_handle, keldo::msg::zmq::Safe_transcoder>;
    using Settings = std::map<std::string, std::string>;

    // Binds the publisher at the service URL's port plus one with the given
    // socket settings (the control server's CURVE part, so that events are
    // never sent in the clear beside a secured control socket) and joins the
    // bus as "EVENT_SERVICE" for DISCOVER_SYSTEMS. A bind failure leaves the
    // publisher unconnected; a CURVE key that cannot be used throws
    // keldo::ext::zmq::Curve_key_error. Log events start with start_log_events.
    Events_service(std::shared_ptr<sys::Service_bus> bus, const std::string& service_url,
                   const boost::program_options::variables_map& variables,
                   const Settings& publisher_settings = {});
    // Removes the log sink from the logging core before anything else goes.
    ~Events_service();
    Events_service(const Events_service&) = delete;
    Events_service& operator=(const Events_service&) = delete;

    // Adds the log sink: records at or above the "v2-log-events" severity
    // become events. They are published from a strand of the shared pool, so
    // the thread that logged neither waits for the socket nor sees a failure.
    void start_log_events();

    // Sends on the socket, emits the signal and sends to the subscribers in
    // order. A null handle does nothing. A send that would block drops the
    // event for the socket; other socket failures throw zmq::error_t.
    void publish(const Message_handle& message);
    // Publishes a message with one event of the type and nothing else.
    void publish_type(pb::controlmessages::v1::events::EventType type);

    void subscribe(sys::Node_id id);
    Event_signal& event_signal() { return event_signal_; }
    const std::string& events_endpoint() const { return endpoint_; }
    bool publisher_connected() const;
    const sys::Node& node() const { return node_; }
    log::Severity log_events_severity() const { return log_events_.value(); }

    // On Nodes_created: tells the resource manager which endpoint it uses.
    void on_layer_event(sys::Layer_event event);

  private:
    struct Log_event_gate;

    void on_bus_message(const sys::Message_ptr& message);
    void publish_log_event(const Message_handle& message);

    sys::Node node_;
    Program_option<log::Severity> log_events_;
    Event_signal event_signal_;
    mutable std::mutex publisher_mutex_;
    std::shared_ptr<Publisher> publisher_;
    boost::shared_ptr<log::pb::Sink> sink_;
    boost::signals2::scoped_connection backend_connection_;
    std::mutex subscribers_mutex_;
    std::vector<sys::Node_id> subscribers_;
    // Counted under subscribers_mutex_, where they are sent, so that the
    // count follows the order of sending.
    std::uint64_t published_events_ = 0;
    std::string endpoint_;
    std::shared_ptr<Log_event_gate> log_gate_;
};

} // namespace keldo::lyr::msg::system_v2::pimpl
