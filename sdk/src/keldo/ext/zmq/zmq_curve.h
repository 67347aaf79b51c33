// The CURVE parts of the socket composer: the server part (this socket
// authenticates itself with a secret key) and the client part (this socket
// knows its server's public key and has a key pair of its own).
#pragma once

#include <zmq.hpp>

#include <map>
#include <set>
#include <string>

namespace keldo::ext::zmq
{

class Zmq_curve_server
{
  public:
    // Phase 0 (before bind or connect) of an enabled part: checks the key and
    // sets ZMQ_CURVE_SERVER and ZMQ_CURVE_SECRETKEY. An unusable key or a
    // refused option throws Curve_key_error, so the socket never goes on in
    // the clear.
    void configure(::zmq::socket_t& socket, int phase) const;
    // Throws Curve_key_error when enabled with an unusable key.
    void check() const;

    std::string secret_key;
    bool enabled = false;
    // With the allow-list on, the composer admits only these client keys
    // (and the process's own clients) through a ZAP handler.
    bool allow_list = false;
    std::set<std::string> client_keys;
};

class Zmq_curve_client
{
  public:
    using Settings = std::map<std::string, std::string>;

    // Adds the client part's keys with empty values where absent.
    static void declare_settings(Settings& settings);

    // One setting; an empty value changes nothing. Keys are stored as given
    // and checked when a socket is configured.
    void set_setting(const std::string& key, const std::string& value);
    void set_enabled(bool enabled) { enabled_ = enabled; }

    // Phase 0 of an enabled part with keys: sets ZMQ_CURVE_SERVERKEY,
    // ZMQ_CURVE_PUBLICKEY and ZMQ_CURVE_SECRETKEY in this order. Keys given
    // but unusable (any of the three) throw Curve_key_error; with no key at
    // all the socket has no CURVE client side. Debug prints key lengths only.
    void configure(::zmq::socket_t& socket, int phase) const;
    // Throws Curve_key_error when enabled with keys of which one is unusable.
    void check() const;

    const std::string& server_public_key() const { return server_public_key_; }
    const std::string& client_public_key() const { return client_public_key_; }
    const std::string& client_secret_key() const { return client_secret_key_; }
    bool enabled() const { return enabled_; }
    bool debug() const { return debug_; }

  private:
    bool has_keys() const;

    std::string server_public_key_;
    std::string client_public_key_;
    std::string client_secret_key_;
    bool enabled_ = true;
    bool debug_ = false;
};

} // namespace keldo::ext::zmq
