// The socket configurers that every ZeroMQ server and client applies to each
// socket it makes: CURVE server part, CURVE client part and socket monitor,
// once before the socket is bound or connected (phase 0) and once after
// (phase 1). Set from a settings map of text keys.
#pragma once

#include "keldo/ext/zmq/zap_handler.h"
#include "keldo/ext/zmq/zmq_curve.h"
#include "keldo/ext/zmq/zmq_monitor.h"

#include <zmq.hpp>

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::zmq
{

class Zmq_composer
{
  public:
    using Settings = std::map<std::string, std::string>;

    // The error list keeps this many texts; later errors are dropped.
    static constexpr std::size_t max_errors = 10;

    // Inserts every known key with an empty value where absent: "curve_server",
    // "curve_server_private_key", "curve_server_allow_list",
    // "curve_server_client_keys", "monitor" and the CURVE client keys.
    static void default_settings(Settings& settings);

    // "curve_server" ("on" enables), "curve_server_private_key",
    // "curve_server_allow_list" ("on": only the listed clients are admitted),
    // "curve_server_client_keys" (the listed public keys, one per line),
    // "monitor" ("on" enables) and the CURVE client keys. Failures are recorded.
    void apply_zmq_server_setting(const std::string& key, const std::string& value);

    // Throws Curve_key_error when a CURVE part is switched on with an unusable
    // key; servers and clients call it before they make their first socket.
    void check_security() const;

    // Phase 0 before bind or connect, phase 1 after. A CURVE failure throws
    // Curve_key_error (the socket must not be used); other failures are
    // recorded and end the call. A CURVE server with the allow-list on gets
    // a ZAP handler in the socket's context in phase 0; a handler that cannot
    // be made throws Curve_key_error too, so no socket serves unchecked.
    void configure(::zmq::context_t& context, ::zmq::socket_t& socket, int phase);

    // Reads the monitor's pending events while it is active.
    void drain_events();
    // The same without waiting for an event: for the path of every message.
    void drain_pending_events();

    // Stops an active monitor: it ends inactive with a new endpoint. Stops
    // the ZAP handler; call it before the socket's context ends.
    void abort();
    // Drains, then aborts what is still active; failures are recorded.
    void shutdown();

    void set_monitor_enabled(bool enabled) { monitor_.set_enabled(enabled); }

    // Before the first socket: a ZAP domain for every socket configured,
    // with a ZAP handler in its context that admits clients as the CURVE
    // settings say (NULL clients always). With a domain libzmq takes no
    // connection for a ZeroMQ 1.0 peer, which it otherwise assumes for any
    // bytes that do not begin with a ZeroMQ greeting, and reads whatever
    // such a connection sends as requests; a server that others reach over
    // the network sets one.
    void set_zap_domain(std::string domain) { zap_domain_ = std::move(domain); }

    Zmq_curve_server& curve_server() { return curve_server_; }
    Zmq_curve_client& curve_client() { return curve_client_; }
    Zmq_monitor& monitor() { return monitor_; }

    // The texts of the exceptions caught while configuring, at most max_errors.
    std::vector<std::string> errors() const;

  private:
    void record_error(const std::exception& e);
    void stop_monitor();

    Zmq_curve_server curve_server_;
    Zmq_curve_client curve_client_;
    Zmq_monitor monitor_;
    std::unique_ptr<Zap_handler> zap_handler_;
    std::string zap_domain_;
    mutable std::mutex errors_mutex_;
    std::vector<std::string> errors_;
};

} // namespace keldo::ext::zmq
