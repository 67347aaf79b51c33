// The mDNS extension: announces the local System V2 service by mDNS with
// DNS-SD, browses for the others and hands what it finds to the service-list
// fetcher. Its runnable factory makes the fetcher (0) and the mDNS runnable
// (1); its settings key "debug" ("true" only) turns the traces on.
#pragma once

#include "qmdnsengine_server.h"

#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/extension.h"
#include "keldo/xtn/qmdnsengine/discovered_service_queue.h"

#include <boost/program_options/variables_map.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace keldo::xtn::qmdnsengine
{

class Qmdnsengine_factory final : public cap::run::Extension_runnable_factory
{
  public:
    Qmdnsengine_factory();

    // 0: the service-list fetcher, 1: the mDNS runnable with its browse and
    // publish services, otherwise empty.
    std::shared_ptr<cap::run::Extension_runnable> create(std::uint32_t index) override;
    std::uint32_t count() const override { return 2; }

    // v2-ser-net-url and discoverer-url, where the options hold them, each
    // with its first "*" as "localhost".
    void apply_options(const boost::program_options::variables_map& variables);

    void set_debug(bool debug) { debug_ = debug; }
    bool debug() const { return debug_; }
    const std::string& control_endpoint() const { return control_endpoint_; }
    const std::string& discoverer_endpoint() const { return discoverer_endpoint_; }
    const std::shared_ptr<Discovered_service_queue>& queue() const { return queue_; }

  private:
    std::string control_endpoint_;
    std::string discoverer_endpoint_;
    std::shared_ptr<Discovered_service_queue> queue_;
    bool debug_ = false;
};

class Qmdnsengine_extension final : public Extension,
                                    public cap::po::Extension_with_program_options,
                                    public cap::run::Extension_with_runnable_factory
{
  public:
    Qmdnsengine_extension();

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    // "debug" exactly "true" turns the traces on; nothing else is read.
    void set_settings(const boost::property_tree::ptree& settings) override;

    // An empty group "QMdnsEngine extension".
    boost::program_options::options_description options_description() override;
    std::optional<int> process(const boost::program_options::variables_map& variables) override;

    std::shared_ptr<cap::run::Extension_runnable_factory> runnable_factory() override;

    const std::shared_ptr<Qmdnsengine_factory>& factory() const { return factory_; }

  private:
    std::shared_ptr<Qmdnsengine_factory> factory_;
};

} // namespace keldo::xtn::qmdnsengine
