/*
 * Keeps one process-wide record of the control server's public key and of the keys given to
 * internal clients, guarded by a single mutex. set_control_server_key must run before
 * control_client_part, which adds each new client's public key for is_internal_client_key to find.
 */
#include "keldo/ext/zmq/control_client_part.h"

#include "keldo/ext/zmq/curve_keys.h"

#include <mutex>
#include <set>

namespace keldo::ext::zmq
{

namespace
{

struct Control_security
{
    std::mutex mutex;
    // Tells "not recorded yet" from "recorded, without CURVE"; in both cases server_public_key is
    // empty.
    bool known = false;
    std::optional<std::string> server_public_key;
    // The public keys of the internal clients; a few per run of the service.
    std::set<std::string> internal_keys;
};

Control_security& control_security()
{
    static Control_security security;
    return security;
}

} // namespace

void set_control_server_key(const std::optional<std::string>& secret_key)
{
    // Derived before the lock is taken, so an unusable key throws before the record is touched.
    std::optional<std::string> public_key;
    if (secret_key)
        public_key = curve_public_key(*secret_key);
    auto& security = control_security();
    const std::lock_guard<std::mutex> lock(security.mutex);
    security.server_public_key = std::move(public_key);
    security.known = true;
}

bool control_security_known()
{
    auto& security = control_security();
    const std::lock_guard<std::mutex> lock(security.mutex);
    return security.known;
}

Control_client_part control_client_part()
{
    auto& security = control_security();
    const std::lock_guard<std::mutex> lock(security.mutex);
    if (!security.known)
        throw Control_security_unknown();
    Control_client_part part;
    if (!security.server_public_key)
        return part;
    // The server's public key is derived from the secret key it serves with,
    // so it always matches whatever file that key came from.
    auto pair = generate_curve_key_pair();
    // Registered before the caller gets the pair, so the key is already known when the client
    // connects.
    security.internal_keys.insert(pair.public_key);
    part.curve = true;
    part.settings = {{"curve_client", "on"},
                     {"server_public_key", *security.server_public_key},
                     {"client_public_key", std::move(pair.public_key)},
                     {"client_private_key", std::move(pair.secret_key)}};
    return part;
}

std::map<std::string, std::string> control_client_settings()
{
    // The two calls lock in turn, as the mutex is not recursive. Nothing sets known back to false,
    // so the second call cannot find it unset.
    if (!control_security_known())
        return {};
    return control_client_part().settings;
}

bool is_internal_client_key(const std::string& public_key)
{
    auto& security = control_security();
    const std::lock_guard<std::mutex> lock(security.mutex);
    return security.internal_keys.count(public_key) != 0;
}

} // namespace keldo::ext::zmq
