#include "keldo/lyr/msg/system_v2/rpc_node.h"

#include "keldo/cmp/rpc_request.h"
#include "keldo/log/log_stream.h"

#include <iostream>
#include <vector>

namespace keldo::lyr::msg::system_v2::pimpl
{

Rpc_node::Rpc_node(std::shared_ptr<sys::Service_bus> bus)
    : node_("RPC_SERVICE", std::move(bus), {pb::controlmessages::v1::REMOTE_PROCEDURE_CALL},
            [this](const sys::Message_ptr& message) { handle(message); })
{
}

Rpc_node::~Rpc_node()
{
    node_.detach();
}

void Rpc_node::add_prefix_route(const std::string& prefix, const std::string& node_name)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto id = node_.bus()->find_id(node_name);
    if (!id)
        return;
    routes_[prefix] = *id;
    route_targets_.clear();
    for (const auto& route : routes_)
        route_targets_.insert(route.second);
}

std::map<std::string, sys::Node_id> Rpc_node::routes() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return routes_;
}

void Rpc_node::trace(const std::optional<std::string>& recipient, const sys::Message& message,
                     std::ostream& out)
{
    out << "\nRpc_node::trace\n";
    if (recipient)
        out << "Recipient: " << *recipient << "\n";
    out << "Broadcast: " << (message.broadcast ? 1 : 0) << "\n";
    out << "Return address: " << message.receiver << std::endl;
}

void Rpc_node::handle(const sys::Message_ptr& message)
{
    if (message->is_response)
        return;
    std::optional<std::string> recipient;
    {
        const auto control = message->message->read();
        if (!control->has_request() || control->has_response())
            return;
        recipient = cmp::rpc_recipient(*control);
    }
    if (message->trace)
        trace(recipient, *message, KELDO_LOG_STREAM(Debug).stream());

    if (recipient)
    {
        std::optional<sys::Node_id> target;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto route = routes_.rbegin(); route != routes_.rend(); ++route)
            {
                if (recipient->compare(0, route->first.size(), route->first) == 0)
                {
                    target = route->second;
                    break;
                }
            }
        }
        if (target)
            node_.bus()->send_to(*target, message, node_.id());
        return;
    }

    std::vector<sys::Node_id> targets;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        targets.assign(route_targets_.begin(), route_targets_.end());
        // Set before the first send, so that no answerer sees a count that
        // is still to grow.
        message->expected_answers = targets.size();
    }
    for (const auto id : targets)
        node_.bus()->send_to(id, message, node_.id());
}

} // namespace keldo::lyr::msg::system_v2::pimpl
