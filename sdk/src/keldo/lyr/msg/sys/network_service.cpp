#include "keldo/lyr/msg/sys/network_service.h"

#include "keldo/cmp/rpc_request.h"
#include "keldo/net/descriptor_room.h"

namespace keldo::lyr::msg::sys::pimpl
{

Network_service::Network_service(std::string service_url, std::shared_ptr<Service_bus> bus,
                                 std::shared_ptr<Network_processor_node> processor,
                                 const Settings& security_settings)
    : service_url_(std::move(service_url)), bus_(std::move(bus)),
      composer_(std::make_shared<ext::zmq::Zmq_composer>())
{
    Settings settings;
    ext::zmq::Zmq_composer::default_settings(settings);
    settings["monitor"] = "off";
    composer_->monitor().signal().connect(
        [monitor = monitor_lines_](const ext::zmq::Event_type& event)
        {
            const std::string name = ext::zmq::event_type_name(event);
            monitor->lines.repeat(name, keldo::log::Severity::Debug,
                                  "Network_service:  event[" + std::to_string(monitor->count++) + "] " +
                                      name);
        });
    for (const auto& [key, value] : security_settings)
        settings[key] = value;
    // Connections that send no ZeroMQ greeting (port scans, TLS health
    // checks) are closed at once instead of being read as requests.
    composer_->set_zap_domain("keldo-control");
    // The socket serves one request after another: the in-place writes of
    // those that queue share one deadline.
    auto write_queue = std::make_shared<util::Write_queue>();
    if (processor)
        processor->set_write_queue(write_queue);
    server_ =
        std::make_shared<Server>(ZMQ_REP, service_url_, std::move(processor), 1000, settings, -1, composer_);
    server_->set_write_queue(std::move(write_queue));
    // The operator reaches a service whose other ports' peers hold every
    // descriptor down to the reserve: the control port's peers may take
    // half of it.
    server_->set_descriptor_reserve(net::control_reserve);
}

void Network_service::on_layer_event(Layer_event event)
{
    if (event != Layer_event::Nodes_created || !bus_)
        return;
    auto query = make_bus_message(make_message_handle(cmp::make_resource_manager_query(
        "keldo::lyr::msg::sys::pimpl::Network_service", service_url_, 65541, 0)));
    bus_->send(Message_type_extractor()(query), query, 0);
}

std::shared_ptr<run::Runnable> Network_service::runnable() const
{
    return ext::zmq::make_server_runnable(server_);
}

} // namespace keldo::lyr::msg::sys::pimpl
