// The Socket.IO extension: the control bridge and the events forwarder as
// its runnables, the channel discoverer as its discoverer, configured by its
// settings ("socket-io-url", "events.max-message-bytes") and the service's
// control endpoint (v2-ser-net-url).
#pragma once

#include "socket_io_discoverer.h"
#include "socket_io_events.h"
#include "socket_io_server.h"

#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/extension.h"

#include <boost/program_options/variables_map.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::xtn::socketio
{

// The text with its first "*" replaced by "localhost".
std::string replace_wildcard_host(std::string endpoint);

class Socket_io_server_factory final : public cap::run::Extension_runnable_factory
{
  public:
    Socket_io_server_factory();

    // 0: the control bridge, 1: the events forwarder, otherwise empty.
    std::shared_ptr<cap::run::Extension_runnable> create(std::uint32_t index) override;
    std::uint32_t count() const override { return 2; }

    // From v2-ser-net-url when the options hold it; the events endpoint
    // follows (a port that does not read keeps the previous one).
    void set_control_endpoint(const boost::program_options::variables_map& options);
    void set_control_endpoint_text(const std::string& endpoint);
    void set_socket_io_address(std::string address) { socket_io_address_ = std::move(address); }
    void set_max_message_bytes(std::uint64_t bytes) { max_message_bytes_ = bytes; }

    const std::string& control_endpoint() const { return control_endpoint_; }
    const std::string& events_endpoint() const { return events_endpoint_; }
    const std::string& socket_io_address() const { return socket_io_address_; }
    std::uint64_t max_message_bytes() const { return max_message_bytes_; }

  private:
    std::string control_endpoint_;
    std::string socket_io_address_ = "http://127.0.0.1:3105";
    std::vector<std::string> blacklist_{"DELETE_PATH", "RENAME_PATH"};
    std::string events_endpoint_;
    std::uint64_t max_message_bytes_ = Socket_io_events::default_max_message_bytes;
};

class Socket_io_extension final : public Extension,
                                  public cap::po::Extension_with_program_options,
                                  public cap::disco::Extension_with_discoverer_factory,
                                  public cap::run::Extension_with_runnable_factory
{
  public:
    Socket_io_extension();

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;

    // An empty group "Socket.IO extension".
    boost::program_options::options_description options_description() override;
    std::optional<int> process(const boost::program_options::variables_map& variables) override;

    std::shared_ptr<res::Discoverer_factory> discoverer_factory() override;
    std::shared_ptr<cap::run::Extension_runnable_factory> runnable_factory() override;

    const std::shared_ptr<Socket_io_server_factory>& server_factory() const { return server_factory_; }

  private:
    std::shared_ptr<Socket_io_discoverer_factory> discoverer_factory_;
    std::shared_ptr<Socket_io_server_factory> server_factory_;
};

} // namespace keldo::xtn::socketio
