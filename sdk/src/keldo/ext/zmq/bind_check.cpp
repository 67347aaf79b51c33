/*
 * Attempts a real bind and returns the exception's text when it throws; linger 0 keeps closing the
 * context from waiting for unsent messages.
 */
#include "keldo/ext/zmq/bind_check.h"

#include <zmq.hpp>

namespace keldo::ext::zmq
{

std::optional<std::string> bind_failure(int socket_type, const std::string& endpoint)
{
    try
    {
        ::zmq::context_t context(1, 1023);
        ::zmq::socket_t socket(context, socket_type);
        socket.set(::zmq::sockopt::linger, 0);
        socket.bind(endpoint);
        return std::nullopt;
    }
    catch (const ::zmq::error_t& e)
    {
        return std::string(e.what());
    }
}

} // namespace keldo::ext::zmq
