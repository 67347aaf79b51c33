// The WS-Discovery client that the target service announces with (Hello,
// Bye) and the WSDD extension probes with (Probe, then the ProbeMatches
// answers until the receive time-out), with the context holder that opens it
// for one conversation, and the protocol's constants.
#pragma once

#include "keldo/ext/gsoap/disco/data/wsdd.h"
#include "keldo/ext/gsoap/util/soap.h"
#include "keldo/ext/gsoap/wsdd/target_service.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

struct soap;
class wsddProxy;

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::disco::client
{

// "239.255.255.250", 3702, "soap.udp://239.255.255.250:3702/".
const std::string& multicast_group();
constexpr int multicast_port = 3702;
const std::string& multicast_endpoint();
// wsa:To of requests, "urn:schemas-xmlsoap-org:ws:2005:04:discovery".
const std::string& request_to();
// "http://schemas.xmlsoap.org/ws/2005/04/discovery/" and its actions.
const std::string& action_prefix();
const std::string& hello_action();
const std::string& bye_action();
const std::string& probe_action();

class Wsdd_client
{
  public:
    // Works on the borrowed context, which keeps the WS-Discovery namespace
    // table.
    Wsdd_client(struct soap* soap, std::string endpoint);
    ~Wsdd_client();
    Wsdd_client(const Wsdd_client&) = delete;
    Wsdd_client& operator=(const Wsdd_client&) = delete;

    // MessageID a new "urn:uuid:", To the request constant, the action; no
    // other addressing header.
    void set_request_header(const std::string& action);

    // One message per target service in the map's order; false at the first
    // that cannot be sent (logged at Warning), the rest unsent.
    bool send_hello(const wsdd::Wsdd_server_configuration::Map& services);
    bool send_bye(const wsdd::Wsdd_server_configuration::Map& services);

    // How long a probe collects answers at most, and how many matches it takes.
    static constexpr std::chrono::milliseconds probe_deadline{3000};
    static constexpr std::size_t max_probe_matches = 1024;

    // Sends one Probe and collects the matches of the ProbeMatches answers
    // until a receive fails (the receive time-out without an answer) or the
    // deadline; answers whose RelatesTo is not the Probe's MessageID,
    // datagrams beyond the input bounds and matches beyond the bound are
    // dropped (one Info line tells how many). The bound is shared between
    // the senders' addresses: beyond it, a match of the address that holds
    // the most gives way to one of an address that holds fewer.
    // None when the Probe could not be sent.
    std::optional<data::wsdd::Probe_matches_type> probe(const data::wsdd::Probe_type& request);

    const std::string& endpoint() const { return endpoint_; }

  private:
    template <typename Body, typename Send>
    bool announce(const wsdd::Wsdd_server_configuration::Map& services, const std::string& action, Send send,
                  const char* failure);

    struct soap* soap_;
    std::string endpoint_;
    std::unique_ptr<wsddProxy> proxy_;
};

class Wsdd_client_context
{
  public:
    explicit Wsdd_client_context(const std::string& endpoint);
    ~Wsdd_client_context();
    Wsdd_client_context(const Wsdd_client_context&) = delete;
    Wsdd_client_context& operator=(const Wsdd_client_context&) = delete;

    static std::unique_ptr<Wsdd_client_context> open_multicast();

    // Seconds; a fraction is kept as microseconds (0.5 gives -500000).
    void set_timeout(double seconds) { soap_.set_timeout(seconds); }

    Wsdd_client& client() { return *client_; }
    struct soap* context() const { return soap_.context(); }

  private:
    util::Soap soap_;
    std::string endpoint_;
    std::unique_ptr<Wsdd_client> client_;
};

} // namespace keldo::ext::gsoap::disco::client

#pragma GCC visibility pop
