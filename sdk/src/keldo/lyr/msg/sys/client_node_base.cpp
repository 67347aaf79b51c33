/*
 * Gives client nodes their guarded handlers, timer ticks and way of sending. A tick passes the
 * lifetime gate, then run_guarded, and then reaches the derived on_timer; requests leave through
 * the sender if one is set, otherwise over the bus to the target. Derived destructors must call
 * shut_down() while their own members still exist.
 */
#include "keldo/lyr/msg/sys/client_node_base.h"

#include "keldo/log/logger.h"

namespace keldo::lyr::msg::sys::pimpl
{

void run_guarded(const char* node_name, const std::function<void()>& body) noexcept
{
    try
    {
        body();
    }
    catch (const std::exception& e)
    {
        // Logging can throw too, and an exception leaving a noexcept function would end the
        // program.
        try
        {
            KELDO_LOG(Error, format("%s: Exception: %s", node_name, e.what()));
        }
        catch (...)
        {
        }
    }
    catch (...)
    {
        try
        {
            KELDO_LOG(Error, format("%s: unknown exception", node_name));
        }
        catch (...)
        {
        }
    }
}

void Client_node_base::configure(Node_id target, const std::shared_ptr<util::Period_timer>& timer)
{
    target_ = target;
    // The slot holds its own reference to the gate, so the gate can still be asked even if a tick
    // outlasts the node.
    if (timer)
        timer_connection_ = timer->signal().connect(
            [this, gate = timer_gate_](const boost::posix_time::ptime& now)
            { gate->run([&] { run_guarded(node_.name().c_str(), [&] { on_timer(now); }); }); });
}

void Client_node_base::shut_down()
{
    // The gate closes first because disconnecting a signals2 slot does not wait for a call already
    // running.
    timer_gate_->close();
    timer_connection_.disconnect();
    node_.detach();
}

Message_ptr Client_node_base::make_request(std::int32_t id, Message_type type)
{
    Control_message message;
    message.mutable_request()->set_id(id);
    message.mutable_request()->set_type(type);
    return make_bus_message(make_message_handle(std::move(message)));
}

void Client_node_base::send(const Message_ptr& message) const
{
    if (sender_)
        sender_(message);
    else if (node_.bus())
        node_.bus()->send_to(target_, message, node_.id());
}

} // namespace keldo::lyr::msg::sys::pimpl
