// The node "PING_REPLY": answers PING with the response header alone.
#pragma once

#include "keldo/lyr/msg/sys/node.h"

#include <memory>

namespace keldo::lyr::msg::sys::pimpl
{

class Ping_service_node
{
  public:
    explicit Ping_service_node(std::shared_ptr<Service_bus> bus);
    ~Ping_service_node();

    const Node& node() const { return node_; }

  private:
    void handle(const Message_ptr& message);

    Node node_;
};

} // namespace keldo::lyr::msg::sys::pimpl
