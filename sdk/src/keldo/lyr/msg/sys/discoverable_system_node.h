// Makes the running service findable: on a blocking runnable of its own it
// answers the DISCOVER_SYSTEMS datagrams of clients on the discovery endpoint
// (by default "udp://*:5555") with this system's description.
#pragma once

#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/program_option.h"
#include "keldo/net/discover/discoverable.h"
#include "keldo/po/enable_option.h"
#include "keldo/run/runnable.h"

#include <boost/asio/io_context.hpp>
#include <boost/program_options/variables_map.hpp>

#include <memory>
#include <string>

namespace keldo::lyr::msg::sys::pimpl
{

class Discoverable_system_node : public std::enable_shared_from_this<Discoverable_system_node>
{
  public:
    struct Options
    {
        Program_option<po::Enable_option> discovery;
        Program_option<std::string> name;
        Program_option<std::string> webbuilder_endpoint;
        Program_option<po::Enable_option> webbuilder;
        Program_option<std::string> endpoint;
    };

    // Reads the options. curve_on: the control server runs with CURVE, which
    // the announcement then says.
    Discoverable_system_node(Options options, const boost::program_options::variables_map& variables,
                             std::string control_url, std::string system_guid,
                             std::shared_ptr<Service_bus> bus, bool curve_on);
    ~Discoverable_system_node();
    Discoverable_system_node(const Discoverable_system_node&) = delete;
    Discoverable_system_node& operator=(const Discoverable_system_node&) = delete;

    bool discovery_enabled() const { return options_.discovery.value() == po::Enable_option::on; }
    const std::string& endpoint() const { return options_.endpoint.value(); }

    // On Nodes_created: tells the resource manager which endpoint discovery uses.
    void on_layer_event(Layer_event event);

    // The node as a blocking runnable: start serves until stop.
    std::shared_ptr<run::Runnable> runnable();
    // Binds the endpoint and answers datagrams until stop. A failure to start
    // is logged ("Exception while starting discoverable: %s") and returns.
    void serve();
    void start() { serve(); }
    void stop();

    // The description this node announces.
    net::discover::Discoverable::System describe() const;

  private:
    Options options_;
    boost::asio::io_context context_;
    std::string control_url_;
    std::string system_guid_;
    std::shared_ptr<Service_bus> bus_;
    bool curve_on_;
};

} // namespace keldo::lyr::msg::sys::pimpl
