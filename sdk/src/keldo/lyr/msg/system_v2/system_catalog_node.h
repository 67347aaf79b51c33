// The node "SYSTEM_CATALOG": answers GET_SYSTEM_CATALOG with what this system
// is: its kind, its network interfaces, the SDK build it comes from and the
// machine's hardware identifier.
#pragma once

#include "keldo/lyr/msg/sys/node.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"

#include <memory>

namespace keldo::lyr::msg::system_v2
{

// The catalog as the node answers it; the interfaces are read afresh.
pb::controlmessages::v1::SystemCatalog make_system_catalog();

namespace pimpl
{

class System_catalog_node
{
  public:
    explicit System_catalog_node(std::shared_ptr<sys::Service_bus> bus);
    ~System_catalog_node();
    System_catalog_node(const System_catalog_node&) = delete;
    System_catalog_node& operator=(const System_catalog_node&) = delete;

    const sys::Node& node() const { return node_; }

  private:
    void handle(const sys::Message_ptr& message);

    sys::Node node_;
};

} // namespace pimpl
} // namespace keldo::lyr::msg::system_v2
