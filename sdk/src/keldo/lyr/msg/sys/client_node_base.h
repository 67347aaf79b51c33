// What every client node of a client layer shares: a node on the layer's
// bus, the id of the network client node that carries its requests, a
// connection to the shared period timer, and the rule that no exception
// leaves one of its handlers (it is logged).
#pragma once

#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/util/period_timer.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/signals2/connection.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace keldo::lyr::msg::sys::pimpl
{

// Runs the handler's body; an exception is logged with the node's name.
void run_guarded(const char* node_name, const std::function<void()>& body) noexcept;

class Client_node_base
{
  public:
    using Sender = std::function<void(const Message_ptr&)>;

    virtual ~Client_node_base() = default;

    // Requests go to the target node of the node's bus from now on, and the
    // timer's ticks reach on_timer.
    void configure(Node_id target, const std::shared_ptr<util::Period_timer>& timer);
    // Where requests go instead of the bus (tests).
    void set_sender(Sender sender) { sender_ = std::move(sender); }

    virtual void on_timer(const boost::posix_time::ptime& now) = 0;

    Node& node() { return node_; }
    const Node& node() const { return node_; }
    Node_id target() const { return target_; }

  protected:
    // Every derived destructor calls it first: no tick and no delivery
    // reaches the node afterwards, and one under way is waited for.
    void shut_down();

    // A new bus message (broadcast answers) around a fresh request.
    static Message_ptr make_request(std::int32_t id, Message_type type);
    void send(const Message_ptr& message) const;

    Node node_;
    Node_id target_ = 0;
    Sender sender_;
    std::shared_ptr<Lifetime_gate> timer_gate_ = std::make_shared<Lifetime_gate>();
    boost::signals2::scoped_connection timer_connection_;
};

} // namespace keldo::lyr::msg::sys::pimpl
