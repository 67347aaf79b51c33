// The node "RPC_SERVICE": forwards every REMOTE_PROCEDURE_CALL request to the
// node of the longest recipient prefix that begins its recipient, or, for a
// request without recipient, to every route target, which answer it together.
#pragma once

#include "keldo/lyr/msg/sys/node.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace keldo::lyr::msg::system_v2::pimpl
{

class Rpc_node
{
  public:
    explicit Rpc_node(std::shared_ptr<sys::Service_bus> bus);
    ~Rpc_node();

    // Routes the prefix to the named node of the service bus, replacing an
    // earlier route of the prefix; an unknown name adds nothing.
    void add_prefix_route(const std::string& prefix, const std::string& node_name);

    // Writes the routing of one message to the stream (standard output when
    // a message asks for a trace).
    static void trace(const std::optional<std::string>& recipient, const sys::Message& message,
                      std::ostream& out);

    const sys::Node& node() const { return node_; }
    std::map<std::string, sys::Node_id> routes() const;

  private:
    void handle(const sys::Message_ptr& message);

    sys::Node node_;
    mutable std::mutex mutex_;
    std::map<std::string, sys::Node_id> routes_;
    std::set<sys::Node_id> route_targets_;
};

} // namespace keldo::lyr::msg::system_v2::pimpl
