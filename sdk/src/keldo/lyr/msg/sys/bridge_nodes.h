// The pair of nodes that joins an endpoint's router bus to the service bus:
// requests cross from the router side, answers come back on the service side.
#pragma once

#include "keldo/lyr/msg/sys/node.h"

#include <memory>
#include <optional>
#include <string>

namespace keldo::lyr::msg::sys::pimpl
{

// On the router bus: wraps each request in a service-bus message whose
// answer goes to its partner, and broadcasts it to the nodes of its type.
class Bridge_router_message_bus_node
{
  public:
    Bridge_router_message_bus_node(std::string name, std::shared_ptr<Router_bus> router_bus);
    ~Bridge_router_message_bus_node();

    void set_partner(std::shared_ptr<Service_bus> service_bus, Node_id partner);
    // The endpoint's queue, handed on with each request.
    void set_write_queue(std::shared_ptr<util::Write_queue> queue) { write_queue_ = std::move(queue); }
    Node_id id() const { return node_.id(); }
    const std::string& name() const { return node_.name(); }

  private:
    void receive(const Message_handle& message);

    Router_node node_;
    std::shared_ptr<Service_bus> service_bus_;
    Node_id partner_ = 0;
    std::shared_ptr<util::Write_queue> write_queue_;
};

// On the service bus: hands each answer it gets back to the processor node.
class Bridge_other_message_bus_node
{
  public:
    Bridge_other_message_bus_node(std::string name, std::shared_ptr<Service_bus> service_bus);
    ~Bridge_other_message_bus_node();

    void set_partner(std::shared_ptr<Router_bus> router_bus, Node_id router_bridge, Node_id processor);
    Node_id id() const { return node_.id(); }
    const std::string& name() const { return node_.name(); }

  private:
    void receive(const Message_ptr& message);

    Node node_;
    std::shared_ptr<Router_bus> router_bus_;
    Node_id router_bridge_ = 0;
    Node_id processor_ = 0;
    std::optional<Router_bus::Target> processor_target_;
};

struct Bridge_pair
{
    std::unique_ptr<Bridge_router_message_bus_node> router_side;
    std::unique_ptr<Bridge_other_message_bus_node> service_side;
};

// "router_" and "bus_" followed by one fresh UUID text, wired to each other
// and to the processor node; the requests carry the endpoint's queue.
Bridge_pair create_bridge(const std::shared_ptr<Router_bus>& router_bus,
                          const std::shared_ptr<Service_bus>& service_bus, Node_id processor,
                          std::shared_ptr<util::Write_queue> write_queue = nullptr);

} // namespace keldo::lyr::msg::sys::pimpl
