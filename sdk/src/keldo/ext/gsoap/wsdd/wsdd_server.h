// A WS-Discovery target service as a blocking runnable: UDP on the given port,
// joined to the multicast group, announcing its configuration with Hello at
// setup and Bye at teardown (the announcing calls are the implementation's),
// and handing every received message to its event handler through gSOAP's
// WS-Discovery plugin; the handler's answers leave after their delay from
// the server's Delayed_answers.
#pragma once

#include "keldo/exception.h"
#include "keldo/ext/gsoap/util/gsoap_server.h"
#include "keldo/ext/gsoap/wsdd/delayed_answers.h"
#include "keldo/ext/gsoap/wsdd/target_service.h"
#include "keldo/ext/gsoap/wsdd/wsdd_event_handler.h"

#include "wsaapi.h"

#include <memory>
#include <optional>
#include <string>

namespace keldo::ext::gsoap::wsdd
{

template <typename Service> class Wsdd_server : public util::Gsoap_server<Service>
{
  public:
    // A null event handler throws keldo::Invalid_pointer.
    Wsdd_server(int io_mode, std::optional<std::string> host, int port, std::optional<std::string> group,
                std::shared_ptr<const Wsdd_server_configuration> configuration,
                std::unique_ptr<Wsdd_event_handler> event_handler, std::string log_prefix,
                std::optional<keldo::log::Severity> request_log_severity)
        : util::Gsoap_server<Service>(io_mode, std::move(host), port, std::move(log_prefix),
                                      request_log_severity),
          group_(std::move(group)), configuration_(std::move(configuration)),
          event_handler_(std::move(event_handler))
    {
        if (!event_handler_)
            throw keldo::Invalid_pointer();
    }

    const std::shared_ptr<const Wsdd_server_configuration>& configuration() const { return configuration_; }

  protected:
    virtual bool send_hello(const Wsdd_server_configuration&) { return false; }
    virtual void send_bye(const Wsdd_server_configuration&) {}

    bool setup() override
    {
        if (!util::Gsoap_server<Service>::setup())
            return false;
        answers_.start(this->soap().context());
        return configuration_ ? send_hello(*configuration_) : true;
    }

    void teardown() override
    {
        if (configuration_)
            send_bye(*configuration_);
        answers_.stop();
        util::Gsoap_server<Service>::teardown();
    }

    bool configure_before_binding(util::Soap& soap) override
    {
        util::Gsoap_server<Service>::configure_before_binding(soap);
        // The plugin answers managed replies and faults with it.
        if (!soap_lookup_plugin(soap.context(), soap_wsa_id) &&
            soap_register_plugin(soap.context(), soap_wsa) != SOAP_OK)
            return false;
        soap.set_user(event_handler_.get());
        return true;
    }

    bool configure_after_binding(util::Soap& soap) override
    {
        return group_ ? soap.add_membership(*group_, this->name()) : true;
    }

    void create_services() override { this->set_service(std::make_unique<Service>(this->soap().context())); }

  private:
    std::optional<std::string> group_;
    std::shared_ptr<const Wsdd_server_configuration> configuration_;
    std::unique_ptr<Wsdd_event_handler> event_handler_;
    // Probe and Resolve are answered from it, after their delay.
    Delayed_answers answers_;
};

} // namespace keldo::ext::gsoap::wsdd
