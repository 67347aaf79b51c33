// Turns the service bus's asynchronous delivery into one request, one answer
// for a control endpoint: the endpoint's thread sends a request through its
// router bus and waits for the answer or for the end of the request type's
// wait. One request at a time per node.
#pragma once

#include "keldo/lyr/msg/sys/node.h"
#include "keldo/run/runnable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace keldo::lyr::msg::sys
{

class Synchronous_to_asynchronous_node
{
  public:
    Synchronous_to_asynchronous_node();
    virtual ~Synchronous_to_asynchronous_node();
    Synchronous_to_asynchronous_node(const Synchronous_to_asynchronous_node&) = delete;
    Synchronous_to_asynchronous_node& operator=(const Synchronous_to_asynchronous_node&) = delete;

    // 10 s for LIST_PIPELINE_COMPONENTS and GET_SYSTEM_CATALOG, 200 s for
    // LOAD_COMPONENTS, 5 s for every other type and without request.
    static std::chrono::milliseconds wait_for(const Message_handle& message);

    // The answer, or the request itself when no answer came within the wait;
    // a message that awaits no answer (no request, or a response already)
    // comes back at once.
    // The first moments of the wait spin rather than sleep: most answers
    // come that soon, and waking a sleeping thread would cost more than the
    // answer took.
    Message_handle request(const Message_handle& message);
    Message_handle send_and_wait(const Message_handle& message, std::chrono::milliseconds wait);

    // The node's receive function on the router bus: takes the answer of the
    // pending request; other messages are logged and dropped.
    void receive(const Message_handle& message);

    // Joins the router bus with no types: it only gets what is sent to its id.
    void connect_to_router(std::shared_ptr<Router_bus> bus);
    // The router-side bridge that takes the requests.
    void set_target(Node_id bridge);

    // The queue of an endpoint that serves its requests one after another
    // and clears it (nothing by default): its requests' in-place writes share it.
    void set_write_queue(std::shared_ptr<util::Write_queue> queue) { write_queue_ = std::move(queue); }
    const std::shared_ptr<util::Write_queue>& write_queue() const { return write_queue_; }

    const std::shared_ptr<Router_bus>& router_bus() const { return node_.bus(); }
    Node_id id() const { return node_.id(); }

  private:
    // send_and_wait for a message known to await an answer.
    Message_handle send_awaited(const Message_handle& message, std::chrono::milliseconds wait);
    bool deliver(Router_bus& bus, const Message_handle& message);

    Router_node node_;
    std::optional<Node_id> target_;
    // The bridge's receiver, resolved by set_target when it was on the bus.
    std::optional<Router_bus::Target> resolved_target_;
    // Held for a whole request: one request in flight.
    std::mutex request_mutex_;
    // Guards the pending state, which the answering pool thread shares.
    std::mutex pending_mutex_;
    std::condition_variable answered_;
    // Set with the answer; read without the lock while spinning.
    std::atomic<bool> answer_ready_{false};
    Message_handle answer_;
    bool value_taken_ = false;
    // The latest request: its answer is awaited, also after its wait ended.
    Message_handle pending_;
    std::shared_ptr<util::Write_queue> write_queue_;
};

// The processor node of the ZeroMQ control server.
class Network_processor_node : public Synchronous_to_asynchronous_node
{
};

namespace pimpl
{
// The processor node of the serial message link, with the serial port when
// one is configured and opened.
class Serial_processor_node : public Synchronous_to_asynchronous_node
{
  public:
    std::shared_ptr<run::Runnable> serial_port;
};
} // namespace pimpl

} // namespace keldo::lyr::msg::sys
