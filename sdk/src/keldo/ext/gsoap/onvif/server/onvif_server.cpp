/*
 * Hosts the ONVIF SOAP services on top of Gsoap_server and gives the rest of the SDK a small
 * Runnable in front of them. Onvif_server creates the message bus and shares it with its
 * implementation, which passes it on to the device, PTZ and device IO services. The WS-Security
 * plugin is registered on the soap context before services are created, because check_request
 * needs it to find a request's token. setup_in_memory and serve_from go through the same plugin
 * and service steps with streams in place of a socket.
 */
#include "keldo/ext/gsoap/onvif/server/onvif_server.h"

#include "keldo/exception.h"
#include "keldo/ext/gsoap/util/input_bounds.h"

#include "wsseapi.h"

#include <istream>
#include <ostream>

namespace keldo::ext::gsoap::onvif::server
{

namespace impl = keldo::ext::gsoap::onvif::service::impl;

namespace pimpl
{

namespace
{
// Lets the constructor refuse a null bus inside its initialiser list, so no server object ever
// exists with an empty bus_.
std::shared_ptr<conf::Message_bus> checked(std::shared_ptr<conf::Message_bus> bus)
{
    if (!bus)
        throw keldo::Invalid_pointer();
    return bus;
}
} // namespace

// The subscription manager takes its address from configuration_, since the parameter has been
// moved from by then. configuration_ must therefore stay declared before subscription_manager_.
Onvif_server_implementation::Onvif_server_implementation(
    std::optional<std::string> host, int port, std::string name,
    std::optional<keldo::log::Severity> request_log_severity, std::shared_ptr<conf::Message_bus> bus,
    Onvif_server_configuration configuration, std::shared_ptr<Username_token_check> check)
    : Gsoap_server(util::Soap::tcp, std::move(host), port, std::move(name), request_log_severity),
      configuration_(std::move(configuration)),
      subscription_manager_(std::make_shared<impl::Pull_point_subscription_manager>(configuration_.events_address)),
      bus_(checked(std::move(bus))), check_(std::move(check))
{
}

Onvif_server_implementation::~Onvif_server_implementation() = default;

bool Onvif_server_implementation::configure_after_binding(util::Soap& soap)
{
    // The WS-Security plugin reads the UsernameToken of each request.
    return soap_register_plugin(soap.context(), soap_wsse) == SOAP_OK;
}

void Onvif_server_implementation::create_services()
{
    struct soap* const context = soap().context();
    set_service(std::make_unique<impl::Device_binding_service>(context, configuration_.device, bus_));
    // The device IO service below gets this same manager, so both work on one set of
    // subscriptions.
    set_service(std::make_unique<impl::Pull_point_subscription_binding_service>(context, subscription_manager_));
    set_service(std::make_unique<impl::Media_binding_service>(context, configuration_.media));
    set_service(std::make_unique<impl::Ptz_binding_service>(context, configuration_.ptz, bus_));
    set_service(std::make_unique<impl::Device_io_binding_service>(context, configuration_.device_io,
                                                                  subscription_manager_, bus_));
}

int Onvif_server_implementation::check_request(struct soap* soap)
{
    return check_ ? check_->check_request(soap, name()) : util::soap_ok;
}

bool Onvif_server_implementation::set_digital_input_state(const std::string& token, bool state)
{
    // The service pointer is null when no device IO service exists; the new state is then reported
    // as false and not kept for later.
    return with_service<impl::Device_io_binding_service>(
        [&](impl::Device_io_binding_service* service)
        { return service ? service->publish_digital_input_state(token, state) : false; });
}

bool Onvif_server_implementation::setup_in_memory()
{
    soap().start();
    if (!soap().context() || !configure_after_binding(soap()))
        return false;
    // Both input limits are put on the context before any service is created on it.
    util::refuse_negative_content_length(soap().context());
    util::bound_input(soap().context());
    create_services();
    return all_services_exist();
}

void Onvif_server_implementation::serve_from(std::istream& in, std::ostream& out)
{
    struct soap* const context = soap().context();
    if (!context)
        return;
    // gSOAP reads and writes through these streams when they are set. They belong to the caller,
    // so the context must not keep them after the pass.
    context->is = &in;
    context->os = &out;
    serve_request();
    context->is = nullptr;
    context->os = nullptr;
}

} // namespace pimpl

Onvif_server::Onvif_server(std::optional<std::string> host, int port, Onvif_server_configuration configuration,
                           std::string name, std::optional<keldo::log::Severity> request_log_severity,
                           std::shared_ptr<Username_token_check> check)
    : message_bus_(std::make_shared<conf::Message_bus>()),
      implementation_(std::make_unique<pimpl::Onvif_server_implementation>(
          std::move(host), port, std::move(name), request_log_severity, message_bus_, std::move(configuration),
          std::move(check)))
{
}

Onvif_server::~Onvif_server()
{
    // Ends the implementation while message_bus_ is still held by this object.
    implementation_.reset();
}

void Onvif_server::start()
{
    implementation_->start();
}

void Onvif_server::stop()
{
    implementation_->stop();
}

bool Onvif_server::set_digital_input_state(const std::string& token, bool state)
{
    return implementation_->set_digital_input_state(token, state);
}

} // namespace keldo::ext::gsoap::onvif::server
