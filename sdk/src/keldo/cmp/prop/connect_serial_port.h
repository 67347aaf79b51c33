// Opens a serial port from a component's serial-port properties, reporting a
// port that cannot be made in the log instead of throwing.
#pragma once

#include "keldo/cmp/prop/serial_port_properties.h"
#include "keldo/ext/bst/asio/serial_port.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <exception>
#include <memory>
#include <string>

namespace keldo::cmp::prop
{

// A new open port of the buffer policy on the context, or null after one
// Error line naming the instance: "Cannot connect '<id>' because device name
// is not set.", "Could not connect '<id>' to device '<name>', error : <why>"
// or "Could not connect '<id>' to device '<name>'". Owners keep the port
// under a shared pointer; a component gives it a context of its own with one
// thread (Io_service_context::make_fixed(1)). The logged text is also put
// into error when one is given (for an owner that answers a request with it).
template <typename Buffer>
std::unique_ptr<ext::bst::asio::Serial_port<Buffer>>
connect_serial_port(std::shared_ptr<ext::bst::asio::Io_service_context> context, const Serial_port& settings,
                    const std::string& instance_id, std::string* error = nullptr)
{
    const auto fail = [error](const Message_text& text)
    {
        KELDO_LOG(Error, text);
        if (error)
            *error = text.str();
        return nullptr;
    };
    if (settings.device_name.empty())
        return fail(format("Cannot connect '%s' because device name is not set.", instance_id));
    std::unique_ptr<ext::bst::asio::Serial_port<Buffer>> port;
    try
    {
        port = std::make_unique<ext::bst::asio::Serial_port<Buffer>>(std::move(context), settings.device_name,
                                                                     settings.baud_rate);
    }
    catch (const std::exception& e)
    {
        return fail(format("Could not connect '%s' to device '%s', error : %s", instance_id,
                           settings.device_name, std::string(e.what())));
    }
    if (!port->is_open())
        return fail(format("Could not connect '%s' to device '%s'", instance_id, settings.device_name));
    return port;
}

} // namespace keldo::cmp::prop
