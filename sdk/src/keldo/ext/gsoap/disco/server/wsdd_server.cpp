#include "keldo/ext/gsoap/disco/server/wsdd_server.h"

#include "keldo/ext/gsoap/disco/client/wsdd_client.h"

namespace keldo::ext::gsoap::disco::server
{

namespace pimpl
{
bool Wsdd_server_implementation::send_hello(const wsdd::Wsdd_server_configuration& configuration)
{
    if (configuration.empty())
        return true;
    const auto conversation = client::Wsdd_client_context::open_multicast();
    return conversation->client().send_hello(configuration.target_services());
}

void Wsdd_server_implementation::send_bye(const wsdd::Wsdd_server_configuration& configuration)
{
    if (configuration.empty())
        return;
    const auto conversation = client::Wsdd_client_context::open_multicast();
    conversation->client().send_bye(configuration.target_services());
}
} // namespace pimpl

Wsdd_server::Wsdd_server(int port, std::optional<std::string> group,
                         std::shared_ptr<const wsdd::Wsdd_server_configuration> configuration,
                         std::unique_ptr<wsdd::Wsdd_event_handler> event_handler, std::string log_prefix,
                         std::optional<keldo::log::Severity> request_log_severity)
    : implementation_(std::make_unique<pimpl::Wsdd_server_implementation>(
          util::Soap::udp, std::nullopt, port, std::move(group), std::move(configuration),
          std::move(event_handler), std::move(log_prefix), request_log_severity))
{
}

Wsdd_server::~Wsdd_server() = default;

void Wsdd_server::start()
{
    implementation_->start();
}

void Wsdd_server::stop()
{
    implementation_->stop();
}

} // namespace keldo::ext::gsoap::disco::server
