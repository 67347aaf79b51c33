// The ZeroMQ control endpoint of the layer: a REP server whose requests go to
// the network processor node, polled every second, with the socket settings
// of the security start.
#pragma once

#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/log/refusal_log.h"
#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"
#include "keldo/run/runnable.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace keldo::lyr::msg::sys::pimpl
{

class Network_service
{
  public:
    using Server = ext::zmq::Zmq_server<Message_handle, Network_processor_node,
                                        keldo::msg::zmq::Safe_transcoder, ext::zmq::Zmq_composer>;
    using Settings = std::map<std::string, std::string>;

    // security_settings: "curve_server" and "curve_server_private_key" when
    // CURVE is on, else empty.
    Network_service(std::string service_url, std::shared_ptr<Service_bus> bus,
                    std::shared_ptr<Network_processor_node> processor, const Settings& security_settings);

    // On Nodes_created: tells the resource manager which endpoint the server uses.
    void on_layer_event(Layer_event event);

    const std::shared_ptr<Server>& server() const { return server_; }
    // The server as a blocking runnable.
    std::shared_ptr<run::Runnable> runnable() const;
    const std::string& service_url() const { return service_url_; }

  private:
    std::shared_ptr<Server> server_;
    std::string service_url_;
    std::shared_ptr<Service_bus> bus_;
    std::shared_ptr<ext::zmq::Zmq_composer> composer_;
    // The socket monitor's events, numbered; clients that connect and drop
    // again and again repeat them, so each event name is told a few times in
    // a row, then counted. Shared with the composer's slot, which may outlive
    // the service.
    struct Monitor_lines
    {
        std::atomic<unsigned> count{0};
        keldo::log::Refusal_log lines{keldo::log::Severity::Debug, 10};
    };
    std::shared_ptr<Monitor_lines> monitor_lines_ = std::make_shared<Monitor_lines>();
};

} // namespace keldo::lyr::msg::sys::pimpl
