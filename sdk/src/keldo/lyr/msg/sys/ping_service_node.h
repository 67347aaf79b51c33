// The node "PING_REPLY": answers PING with the response header and the
// instance id of this run of the service.
#pragma once

#include "keldo/lyr/msg/sys/node.h"

#include <memory>
#include <string>

namespace keldo::lyr::msg::sys::pimpl
{

class Ping_service_node
{
  public:
    explicit Ping_service_node(std::shared_ptr<Service_bus> bus);
    ~Ping_service_node();

    const Node& node() const { return node_; }
    // A random version-4 UUID, made with the node.
    const std::string& instance_id() const { return instance_id_; }

  private:
    void handle(const Message_ptr& message);

    const std::string instance_id_;
    Node node_;
};

} // namespace keldo::lyr::msg::sys::pimpl
