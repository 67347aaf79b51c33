// The endpoint on which this process's service serves its control socket,
// recorded when the service binds it, so that a client inside the process
// that was given a host and a port can tell whether they name its own
// service (and so take the control socket's CURVE client side).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldo::lyr::msg::system_v2
{

// Recorded by the service once its control endpoint binds ("tcp://*:12345").
void set_own_control_endpoint(const std::string& endpoint);
// The recorded endpoint; nothing in a process that serves no control socket.
std::optional<std::string> own_control_endpoint();

// The names by which a peer on this machine may reach it: its host name and
// the addresses of its interfaces.
std::vector<std::string> own_host_names();

// Whether host and port name the "tcp://host:port" endpoint. A port is one
// service on a machine, so besides the endpoint's own host every name of
// this machine ("localhost", a loopback address, "*", the host name, an
// interface address; own_names gives the last two) names it when the
// endpoint is bound on this machine too.
bool names_endpoint(const std::string& endpoint, const std::string& host, std::uint32_t port,
                    const std::vector<std::string>& own_names);

// names_endpoint against the recorded endpoint and this machine's names;
// false when nothing is recorded.
bool names_own_control_endpoint(const std::string& host, std::uint32_t port);

} // namespace keldo::lyr::msg::system_v2
