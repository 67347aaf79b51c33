// The ONVIF server's SOAP service host: one TCP port, one request at a time
// on the thread that runs it, dispatched to the device, events (pull point),
// media, PTZ and device IO services in that order; every service answers on
// every path of the port. Relay and PTZ requests reach the pipeline through
// the host's message bus; digital-input changes come in through
// set_digital_input_state.
#pragma once

#include "keldo/ext/gsoap/onvif/conf/message.h"
#include "keldo/ext/gsoap/onvif/server/onvif_server_configuration.h"
#include "keldo/ext/gsoap/onvif/server/username_token_check.h"
#include "keldo/ext/gsoap/onvif/service/impl/pull_point_subscription_binding_service.h"
#include "keldo/ext/gsoap/util/gsoap_server.h"
#include "keldo/log/logger.h"
#include "keldo/run/runnable.h"

#include <memory>
#include <optional>
#include <string>

namespace keldo::ext::gsoap::onvif::server
{

namespace pimpl
{

class Onvif_server_implementation
    : public util::Gsoap_server<service::impl::Device_binding_service,
                                service::impl::Pull_point_subscription_binding_service,
                                service::impl::Media_binding_service, service::impl::Ptz_binding_service,
                                service::impl::Device_io_binding_service>
{
  public:
    // A null bus throws keldo::Invalid_pointer. Without a check every
    // operation is served to anyone.
    Onvif_server_implementation(std::optional<std::string> host, int port, std::string name,
                                std::optional<keldo::log::Severity> request_log_severity,
                                std::shared_ptr<conf::Message_bus> bus, Onvif_server_configuration configuration,
                                std::shared_ptr<Username_token_check> check);
    ~Onvif_server_implementation() override;

    bool set_digital_input_state(const std::string& token, bool state);
    const std::shared_ptr<service::impl::Pull_point_subscription_manager>& subscription_manager() const
    {
        return subscription_manager_;
    }

    // One serving pass over a request read from the stream instead of a
    // socket (the services must have been set up with setup_in_memory).
    void serve_from(std::istream& in, std::ostream& out);
    bool setup_in_memory();

  protected:
    bool configure_after_binding(util::Soap& soap) override;
    void create_services() override;
    int check_request(struct soap* soap) override;

  private:
    Onvif_server_configuration configuration_;
    std::shared_ptr<service::impl::Pull_point_subscription_manager> subscription_manager_;
    std::shared_ptr<conf::Message_bus> bus_;
    std::shared_ptr<Username_token_check> check_;
};

} // namespace pimpl

class Onvif_server : public keldo::run::Runnable
{
  public:
    Onvif_server(std::optional<std::string> host, int port, Onvif_server_configuration configuration,
                 std::string name, std::optional<keldo::log::Severity> request_log_severity,
                 std::shared_ptr<Username_token_check> check = nullptr);
    ~Onvif_server() override;

    int type() const override { return blocking; }
    // Serves on the calling thread until stop (or a failed setup).
    void start() override;
    void stop() override;

    const std::shared_ptr<conf::Message_bus>& message_bus() const { return message_bus_; }
    // False while the services are not set up.
    bool set_digital_input_state(const std::string& token, bool state);

    pimpl::Onvif_server_implementation& implementation() { return *implementation_; }

  private:
    std::shared_ptr<conf::Message_bus> message_bus_;
    std::unique_ptr<pimpl::Onvif_server_implementation> implementation_;
};

} // namespace keldo::ext::gsoap::onvif::server
