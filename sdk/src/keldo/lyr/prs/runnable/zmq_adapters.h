// The adapters that join the layer to a system's ZeroMQ endpoints: the
// source subscribes to a remote publisher of serialized BaseType frames and
// pushes each message, the sink publishes what is pushed to it on a PUB
// socket bound at the entry's address.
#pragma once

#include "keldo/ext/zmq/base_type_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"

#include <boost/config.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::lyr::prs::runnable
{

using Output_catalog_entry = pb::controlmessages::v1::OutputCatalogEntry;

// Some option "network_behavior" is "Publish_subscribe_fast" or "Publish_subscribe_slow".
bool has_publish_subscribe_behavior(const Output_catalog_entry& entry);
// Url, Name and Direction set, and exactly one of: a "pull" behaviour, a
// publish/subscribe behaviour.
bool is_zmq_source_entry(const Output_catalog_entry& entry);
// Url, Name and Direction set, a "subscribe" behaviour, Direction not OUTGOING.
bool is_zmq_sink_entry(const Output_catalog_entry& entry);

// "127.0.0.1" for the machine's own host name, else the last address the
// resolver finds (dropping the last "."-separated label and trying again
// while nothing is found), "0.0.0.0" when none. A host name that cannot be
// read throws std::system_error.
std::string resolve_endpoint_host(const std::string& host);
// The entry's Url with its host resolved.
std::string resolved_endpoint_address(const std::string& url);
// Whether the host of the address (a name or an IPv4 address) is known to be
// another machine: it resolves, and to no loopback address and none of this
// machine's interface addresses.
bool names_another_machine(const std::string& url);
// The address a sink binds for the entry's Url: its host's first IPv4
// address as the resolver gives it, which is what a reader that connects to
// the name reaches, the machine's own name included (not "127.0.0.1", which
// such a reader may not reach); else as resolve_endpoint_host.
std::string resolved_bind_address(const std::string& url);

class BOOST_SYMBOL_VISIBLE Zmq_sink_adapter : public Adapter, public Valve, public Sink_push<Safe_message>
{
  public:
    using Client =
        ext::zmq::Zmq_client<keldo::msg::zmq::Base_type_handle, keldo::msg::zmq::Base_type_transcoder>;

    // Writes the document ("networksink", weight 15, the resolved address).
    // The router, when given, carries the report of a failed start. The
    // system's control endpoint, when given, tells whether the system runs
    // on another machine, whose reader cannot reach a loopback address here.
    explicit Zmq_sink_adapter(const std::shared_ptr<const Output_catalog_entry>& entry,
                              std::weak_ptr<msg::Message_router> router = {},
                              const std::optional<std::string>& system_endpoint = std::nullopt);
    ~Zmq_sink_adapter() override;

    int type() const override { return run::Runnable::blocking; }
    // A new PUB client bound at the resolved address replaces the last one,
    // which is closed first; an address still taken is waited for up to
    // bind_wait; one that cannot bind then is an Error on the layer's log,
    // and so is a loopback address while the system runs on another machine.
    void start() override;
    static constexpr std::chrono::milliseconds bind_wait{2000};
    // The client stays until the next start.
    void stop() override {}

    void unmute() override { unmuted_ = true; }
    void mute() override { unmuted_ = false; }
    bool is_unmuted() override { return unmuted_; }

    // Publishes the datum while the valve is open and a bound client
    // exists; a full queue drops it.
    void push(Source_push<Safe_message>* source, const Safe_message& value) override;

    const std::string& resolved_address() const { return resolved_; }

  private:
    void report_error(const std::string& text) const;

    Output_catalog_entry entry_;
    bool system_elsewhere_ = false;
    std::mutex client_mutex_;
    std::unique_ptr<Client> client_;
    std::atomic<bool> unmuted_{true};
    std::string resolved_;
    std::weak_ptr<msg::Message_router> router_;
};

class BOOST_SYMBOL_VISIBLE Zmq_source_adapter : public Adapter, public Valve, public Source_push<Safe_message>
{
  public:
    using Receiver = ext::zmq::Function_message_receiver<keldo::msg::zmq::Base_type_handle>;
    using Server = ext::zmq::Zmq_server<keldo::msg::zmq::Base_type_handle, Receiver,
                                        keldo::msg::zmq::Base_type_transcoder, ext::zmq::Zmq_composer>;
    static constexpr int publish_subscribe = 2;
    // Frames beyond the maximum size are refused with the connection they
    // came on (the subscriber connects again), so that a peer cannot fill
    // the memory; by default the network reader's bound.
    static constexpr std::int64_t default_max_message_size = 64 * 1024 * 1024;
    static constexpr int poll_timeout_ms = 500;

    // Writes the document ("networksource", weight 15, the resolved address).
    explicit Zmq_source_adapter(const std::shared_ptr<const Output_catalog_entry>& entry,
                                std::int64_t max_message_size = default_max_message_size);
    ~Zmq_source_adapter() override;

    // Blocking for the publish/subscribe kind, whose start holds its thread.
    int type() const override
    {
        return kind_ == publish_subscribe ? run::Runnable::blocking : run::Runnable::non_blocking;
    }
    // Publish/subscribe: subscribes and pushes every frame that parses until
    // stopped. Any other kind returns at once and never delivers.
    void start() override;
    // Ends start within one poll time-out.
    void stop() override;

    void unmute() override { unmuted_ = true; }
    void mute() override { unmuted_ = false; }
    bool is_unmuted() override { return unmuted_; }

    std::string id() const override { return id_; }

    int kind() const { return kind_; }
    const std::string& resolved_address() const { return resolved_; }
    std::int64_t max_message_size() const { return max_message_size_; }

  private:
    void on_data(const keldo::msg::zmq::Base_type_handle& data);

    Output_catalog_entry entry_;
    std::mutex server_mutex_;
    std::shared_ptr<Server> server_;
    int kind_ = 0;
    std::atomic<bool> unmuted_{true};
    std::string resolved_;
    std::string id_;
    std::int64_t max_message_size_;
};

} // namespace keldo::lyr::prs::runnable
