#include "qmdnsengine_extension.h"

#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/zmq/zmq_runnable.h"

#include <boost/program_options/options_description.hpp>

namespace keldo::xtn::qmdnsengine
{

namespace
{

const std::string default_discoverer_url = "tcp://*:5556";

} // namespace

Qmdnsengine_factory::Qmdnsengine_factory()
    : control_endpoint_(localize_endpoint(lyr::msg::system_v2::default_network_service_url())),
      discoverer_endpoint_(localize_endpoint(default_discoverer_url)),
      queue_(std::make_shared<Discovered_service_queue>())
{
}

std::shared_ptr<cap::run::Extension_runnable> Qmdnsengine_factory::create(std::uint32_t index)
{
    if (index == 0)
        return std::make_shared<zmq::Zmq_runnable>(queue_, control_endpoint_, discoverer_endpoint_);
    if (index == 1)
    {
        auto server = std::make_shared<Qmdnsengine_server>(queue_, control_endpoint_);
        server->set_debug(debug_);
        server->add_service(std::make_shared<Core_browse_service>());
        server->add_service(std::make_shared<Core_publish_service>());
        return server;
    }
    return nullptr;
}

void Qmdnsengine_factory::apply_options(const boost::program_options::variables_map& variables)
{
    const auto [given, address] = lyr::msg::system_v2::network_service_url_option(variables);
    if (given)
        control_endpoint_ = localize_endpoint(address);
    const auto discoverer = variables.find("discoverer-url");
    if (discoverer != variables.end() && !discoverer->second.empty())
        discoverer_endpoint_ = localize_endpoint(discoverer->second.as<std::string>());
}

Qmdnsengine_extension::Qmdnsengine_extension() : factory_(std::make_shared<Qmdnsengine_factory>())
{
    add_capability(cap::names::program_options());
    add_capability(cap::names::runnable_factory());
}

void Qmdnsengine_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Qmdnsengine_extension::name() const
{
    return "keldo::xtn::qmdnsengine::Qmdnsengine_extension";
}

void Qmdnsengine_extension::set_settings(const boost::property_tree::ptree& settings)
{
    const auto debug = settings.find("debug");
    if (debug != settings.not_found() && debug->second.data() == "true")
    {
        KELDO_LOG(Info, "QMdnsEngine extension: debugging enabled");
        factory_->set_debug(true);
    }
}

boost::program_options::options_description Qmdnsengine_extension::options_description()
{
    return boost::program_options::options_description("QMdnsEngine extension", 80, 40);
}

std::optional<int> Qmdnsengine_extension::process(const boost::program_options::variables_map& variables)
{
    factory_->apply_options(variables);
    return std::nullopt;
}

std::shared_ptr<cap::run::Extension_runnable_factory> Qmdnsengine_extension::runnable_factory()
{
    return factory_;
}

} // namespace keldo::xtn::qmdnsengine
