// Whether a ZeroMQ socket can be bound at an endpoint now: a service checks
// its endpoint this way before it starts, so that an endpoint it cannot bind
// ends it with a clear reason instead of leaving it running unreachable.
#pragma once

#include <optional>
#include <string>

namespace keldo::ext::zmq
{

// Binds a socket of the type at the endpoint on a context of its own and
// closes both again. Nothing when the bind succeeded, else the socket
// library's text for the failure.
std::optional<std::string> bind_failure(int socket_type, const std::string& endpoint);

} // namespace keldo::ext::zmq
