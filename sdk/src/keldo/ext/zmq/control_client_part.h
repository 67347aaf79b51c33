// What a client inside the service (a batch link, the control runnable, an
// extension) needs to reach the service's own control socket: whether the
// service runs it with CURVE and, when it does, the CURVE client part of the
// client's socket. The service records its control security once it has read
// it; every internal client asks here, so that turning CURVE on breaks none.
#pragma once

#include "keldo/exception.h"

#include <map>
#include <optional>
#include <string>

#pragma GCC visibility push(default)

namespace keldo::ext::zmq
{

// Asked before the service has recorded its control security.
KELDO_LITERAL_EXCEPTION(Control_security_unknown, Exception, "keldo::ext::zmq",
                        "The security of the control socket is not known yet.");

} // namespace keldo::ext::zmq

#pragma GCC visibility pop

namespace keldo::ext::zmq
{

struct Control_client_part
{
    // Whether the control socket runs with CURVE.
    bool curve = false;
    // Composer settings for the client's socket: empty without CURVE;
    // otherwise "curve_client" "on", the server's public key and a key pair
    // made for this client alone.
    std::map<std::string, std::string> settings;
};

// Recorded by the service: the control server's secret key when it runs with
// CURVE, nothing otherwise. A key that is not usable throws Curve_key_error
// and leaves the record as it was.
void set_control_server_key(const std::optional<std::string>& secret_key);

// Whether the service has recorded its control security.
bool control_security_known();

// The part for one new client of the control socket. With CURVE the key pair
// is fresh, and the service's client allow-list admits it. Throws
// Control_security_unknown before the service recorded its security.
Control_client_part control_client_part();

// The composer settings of one new client of the control socket: those of
// control_client_part, or none while the security is not recorded (a client
// in a process that serves no control socket, such as a command-line mode
// that has not recorded its own).
std::map<std::string, std::string> control_client_settings();

// Whether the public key belongs to a client made by control_client_part in
// this process.
bool is_internal_client_key(const std::string& public_key);

} // namespace keldo::ext::zmq
