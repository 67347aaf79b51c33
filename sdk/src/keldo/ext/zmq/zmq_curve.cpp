/*
 * Puts the CURVE keys into a socket before it is bound or connected, and turns an unusable key or
 * a refused option into Curve_key_error. Settings are stored unchecked; check judges them, once
 * when the owner asks and again inside configure. Both parts do nothing to the socket in phase 1,
 * because libzmq applies these options only to later binds and connects.
 */
#include "keldo/ext/zmq/zmq_curve.h"

#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/log/logger.h"

#include <string>

namespace keldo::ext::zmq
{

namespace
{

// Passes the length without a terminating null, which is 40 for a key that check has accepted.
void set_key_option(::zmq::socket_t& socket, int option, const std::string& key)
{
    if (zmq_setsockopt(socket.handle(), option, key.data(), key.size()) != 0)
    {
        // The error number only: the key text stays out of every message.
        throw Curve_key_error(format("The socket refused a CURVE key: %s", zmq_strerror(zmq_errno())));
    }
}

} // namespace

void Zmq_curve_server::check() const
{
    // A part that is switched off passes whatever its key holds.
    if (enabled && !is_valid_curve_key(secret_key))
        throw Curve_key_error("The CURVE server secret key is not a 40-character Z85 key.");
}

void Zmq_curve_server::configure(::zmq::socket_t& socket, int phase) const
{
    if (!enabled || phase != 0)
        return;
    // Checked again here because the fields are public and may have changed since an earlier
    // check.
    check();
    const int on = 1;
    if (zmq_setsockopt(socket.handle(), ZMQ_CURVE_SERVER, &on, sizeof(on)) != 0)
        throw Curve_key_error(
            format("The socket refused to be a CURVE server: %s", zmq_strerror(zmq_errno())));
    set_key_option(socket, ZMQ_CURVE_SECRETKEY, secret_key);
}

void Zmq_curve_client::declare_settings(Settings& settings)
{
    for (const char* key : {"server_public_key", "client_private_key", "client_public_key", "curve_client",
                            "client_generate_client_keys"})
        settings.emplace(key, std::string());
}

void Zmq_curve_client::set_setting(const std::string& key, const std::string& value)
{
    // Empty defaults must not count as values: an empty "curve_client" would otherwise turn off
    // the part, which starts enabled.
    if (value.empty())
        return;
    if (key == "server_public_key")
        server_public_key_ = value;
    else if (key == "client_public_key")
        client_public_key_ = value;
    else if (key == "client_private_key")
        client_secret_key_ = value;
    else if (key == "curve_client")
    {
        // "debug" enables the part as "on" does. A later "on" leaves debug output running, and any
        // other text, such as "off", disables the part.
        enabled_ = value == "on" || value == "debug";
        if (value == "debug")
            debug_ = true;
    }
    else if (key == "client_generate_client_keys" && value == "on")
    {
        if (debug_)
            KELDO_LOG(Debug, "Zmq_curve_client: generate_client_keys");
        // Replaces both halves of the pair together. Settings applied in map order reach this key
        // before "client_private_key" and "client_public_key", so non-empty values for those
        // overwrite the generated ones.
        auto pair = generate_curve_key_pair();
        client_public_key_ = std::move(pair.public_key);
        client_secret_key_ = std::move(pair.secret_key);
    }
}

bool Zmq_curve_client::has_keys() const
{
    // One key is enough to count, so a partly filled set fails in check and is not passed over as
    // no keys.
    return !server_public_key_.empty() || !client_public_key_.empty() || !client_secret_key_.empty();
}

void Zmq_curve_client::check() const
{
    // With no key at all this passes; with only the server's public key given it throws, since the
    // client pair is missing.
    if (enabled_ && has_keys() &&
        !(is_valid_curve_key(server_public_key_) && is_valid_curve_key(client_public_key_) &&
          is_valid_curve_key(client_secret_key_)))
        throw Curve_key_error("The CURVE client keys are not three 40-character Z85 keys.");
}

void Zmq_curve_client::configure(::zmq::socket_t& socket, int phase) const
{
    // Stands before the early return, so both phases log, even for a disabled part. A length of 0
    // shows a key that was never set.
    if (debug_)
    {
        // A record for each line; the keys themselves are never told.
        KELDO_LOG(Debug, std::string("Zmq_curve_client: enabled  [") + (enabled_ ? "1" : "0"));
        KELDO_LOG(Debug,
                  "Zmq_curve_client: public_server_key [" + std::to_string(server_public_key_.size()) + "]");
        KELDO_LOG(Debug,
                  "Zmq_curve_client: public_client_key [" + std::to_string(client_public_key_.size()) + "]");
        KELDO_LOG(Debug,
                  "Zmq_curve_client: private_client_key [" + std::to_string(client_secret_key_.size()) + "]");
    }
    if (!enabled_ || phase != 0 || !has_keys())
        return;
    check();
    if (debug_)
        KELDO_LOG(Debug, "Zmq_curve_client: configuring socket");
    set_key_option(socket, ZMQ_CURVE_SERVERKEY, server_public_key_);
    set_key_option(socket, ZMQ_CURVE_PUBLICKEY, client_public_key_);
    set_key_option(socket, ZMQ_CURVE_SECRETKEY, client_secret_key_);
}

} // namespace keldo::ext::zmq
