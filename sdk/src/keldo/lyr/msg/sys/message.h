// The message of the service-node bus and of the endpoints' router buses: a
// shared, lock-protected control message with its routing record, and the
// two bus types of the layer.
#pragma once

#include "keldo/bijection.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/util/bus/boost_asio_io_service_message_scheduler.h"
#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/key_node_id_provider.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/simple_node_id_provider.h"
#include "keldo/util/bus/synchronous_message_scheduler.h"
#include "keldo/util/replace_file.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::lyr::msg::sys
{

using Control_message = pb::controlmessages::v1::MessageBase;
using Message_type = pb::controlmessages::v1::MessageType;
// The control message shared by the endpoint and the nodes that answer it.
using Message_handle = keldo::msg::zmq::Message_handle;
using Node_id = util::bus::Node_id;

// Wraps a new control message in a handle; a null message throws keldo::Invalid_pointer.
Message_handle make_message_handle(std::shared_ptr<Control_message> message);
Message_handle make_message_handle(Control_message message = Control_message());

// One delivery on the service bus. Request and answer travel in the same
// control message; the record says where the answer goes.
struct Message
{
    explicit Message(Message_handle handle = Message_handle()) : message(std::move(handle)) {}

    Message_handle message;
    // Gets the answer when the message is no broadcast.
    Node_id receiver = 0;
    // Answer by broadcasting instead of sending to the receiver.
    bool broadcast = true;
    // Set on a broadcast copy of an answer that only informs other nodes.
    bool notification = false;
    // Set on messages that carry published events to subscribed nodes.
    bool event = false;
    // The place of a published event among those of its publisher, counting
    // from 1 (0: not counted). The bus hands each delivery to the pool, which
    // may run a later one first; a subscriber to whom the order matters
    // drops an event older than the last one it handled.
    std::uint64_t event_order = 0;
    // Asks the RPC node to print its routing.
    bool trace = false;
    // How long a client's request waits for its answer, in seconds; without
    // it the network client chooses by the request's type.
    std::optional<double> timeout;
    // The in-place writes of the endpoint's queued requests, which the
    // writes made for this request share (nothing: an endpoint without one).
    std::shared_ptr<util::Write_queue> write_queue;
    // Cached by the type extractor.
    std::atomic<bool> is_response{false};
    std::atomic<bool> has_events{false};
    std::atomic<Message_type> type{pb::controlmessages::v1::PING};
    // Nodes that still have to answer a request sent to several of them.
    std::atomic<std::uint64_t> expected_answers{0};
};

using Message_ptr = std::shared_ptr<Message>;

// A new service-bus message around the control message, with the defaults above.
Message_ptr make_bus_message(Message_handle handle);

// The request's type when there is a request, else the response's type when
// there is a response, else the cached type; refreshes the cached fields.
struct Message_type_extractor
{
    Message_type operator()(const Message_ptr& message) const;
};

// The router buses route everything to their one receiver kind.
struct Router_message_type_extractor
{
    bool operator()(const Message_handle&) const { return true; }
};

// The service-node bus: node names tied to node ids both ways, every delivery
// a task on the shared thread pool.
class Service_bus
    : public util::bus::Message_bus<
          Message_ptr, Message_type, Message_type_extractor, util::bus::Key_node_id_provider<std::string>,
          util::bus::Dummy_statistics_computer, util::bus::Boost_asio_io_service_message_scheduler>
{
  public:
    // A name or id that is tied already throws keldo::First_already_present
    // or keldo::Second_already_present.
    void add_name(const std::string& name, Node_id id);
    std::optional<Node_id> find_id(const std::string& name) const;
    std::optional<std::string> find_name(Node_id id) const;

  private:
    mutable std::mutex names_mutex_;
    Bijection<std::string, Node_id> names_;
};

// An endpoint's own bus between its processor node and its bridge; every
// delivery runs in the sender's thread.
using Router_bus =
    util::bus::Message_bus<Message_handle, bool, Router_message_type_extractor,
                           util::bus::Simple_node_id_provider, util::bus::Dummy_statistics_computer,
                           util::bus::Synchronous_message_scheduler>;

std::shared_ptr<Router_bus> create_router_bus();

} // namespace keldo::lyr::msg::sys
