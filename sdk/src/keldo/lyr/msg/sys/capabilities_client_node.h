// The capabilities client of a client layer ("LIST_COMPONENTS"): sends, one
// at a time, the requests through which the GUI learns the connected
// system's components, running state, pipeline, data content, catalogs and
// devices, and queues more when events or answers show a change.
#pragma once

#include "keldo/lyr/msg/sys/client_node_base.h"
#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keldo::lyr::msg::sys::pimpl
{

// 55, 57, 76, 83, 85, 54.
const std::vector<Message_type>& default_capability_request_types();
// 55, 57, 76, 54.
const std::vector<Message_type>& system_v1_capability_request_types();

// How long a request of the type waits for its answer: 10 s for
// LIST_PIPELINE_COMPONENTS and GET_SYSTEM_CATALOG, 200 s for LOAD_COMPONENTS,
// 5 s for every other.
double request_wait_seconds(Message_type type);

class Capabilities_client_node : public Client_node_base
{
  public:
    // In its reset state (waiting for the first ping answer, the initial
    // queue), disabled until Start. serial_client: the connection runs over a
    // serial line, where the running state is polled without pause.
    explicit Capabilities_client_node(std::vector<Message_type> initial_queue, bool serial_client = false);
    ~Capabilities_client_node() override;

    // Joins the bus as "LIST_COMPONENTS" for the answer types.
    void attach(std::shared_ptr<Service_bus> bus, const std::vector<Message_type>& types);

    void on_layer_event(Layer_event event);
    void on_timer(const boost::posix_time::ptime& now) override;
    void on_message(const Message_ptr& message);
    // Every message of the layer's event stream.
    void on_event_message(const Message_handle& message);
    void queue_request(const std::string& text, Message_type type);

    // 0 idle, 1 waiting for the answer to the head request, 2 waiting for the first ping answer.
    int state() const;
    std::vector<Message_type> queue() const;
    bool enabled() const;
    void set_serial_client(bool serial) { serial_client_ = serial; }

    // Keeps the watcher of the layer's control pipe for the node's lifetime.
    void keep_watcher(boost::signals2::connection connection) { watcher_ = connection; }

  private:
    using Connection_state = pb::controlmessages::v1::events::ConnectionStateEventMessage::ConnectionState;

    void reset();
    void queue_locked(const std::string& text, Message_type type);
    void on_connection_state(Connection_state state);

    mutable std::mutex mutex_;
    std::vector<Message_type> initial_queue_;
    bool enabled_ = false;
    int state_ = 2;
    bool initial_ = true;
    std::deque<Message_type> queue_;
    std::int32_t counter_ = 0;
    boost::posix_time::ptime sent_;
    std::optional<pb::controlmessages::v1::events::NewPipelineStateEventMessage> pipeline_state_;
    // The last connection state the ping client published.
    Connection_state connection_state_ =
        pb::controlmessages::v1::events::ConnectionStateEventMessage::DISCONNECTED;
    bool serial_client_ = false;
    boost::signals2::scoped_connection watcher_;
};

} // namespace keldo::lyr::msg::sys::pimpl
