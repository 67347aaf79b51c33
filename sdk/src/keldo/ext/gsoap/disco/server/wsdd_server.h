// The WS-Discovery target service that the WSDD Server component hands to the
// engine: UDP on the port, joined to the group, announcing with Hello and Bye
// on the multicast endpoint, each announcement a conversation of its own.
#pragma once

#include "keldo/ext/gsoap/disco/service/impl/wsdd_service.h"
#include "keldo/ext/gsoap/wsdd/wsdd_server.h"
#include "keldo/run/runnable.h"

#include <memory>
#include <optional>
#include <string>

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::disco::server
{

namespace pimpl
{
class Wsdd_server_implementation : public wsdd::Wsdd_server<service::impl::Wsdd_service>
{
  public:
    using wsdd::Wsdd_server<service::impl::Wsdd_service>::Wsdd_server;

  protected:
    bool send_hello(const wsdd::Wsdd_server_configuration& configuration) override;
    void send_bye(const wsdd::Wsdd_server_configuration& configuration) override;
};
} // namespace pimpl

class Wsdd_server : public keldo::run::Runnable
{
  public:
    // On all local addresses; request logging at the severity when given.
    Wsdd_server(int port, std::optional<std::string> group,
                std::shared_ptr<const wsdd::Wsdd_server_configuration> configuration,
                std::unique_ptr<wsdd::Wsdd_event_handler> event_handler, std::string log_prefix,
                std::optional<keldo::log::Severity> request_log_severity);
    ~Wsdd_server() override;

    int type() const override { return blocking; }
    void start() override;
    void stop() override;

  private:
    std::unique_ptr<pimpl::Wsdd_server_implementation> implementation_;
};

} // namespace keldo::ext::gsoap::disco::server

#pragma GCC visibility pop
