// The resource manager extension: one resource manager for the process, the
// RPC runnable through which clients and the service's own network services
// reach it, and the stream-index and URL configurators of the components.
#pragma once

#include "resource_manager.h"
#include "resource_manager_runnable.h"

#include "keldo/xtn/cap/cmp/extension_with_property_container_configurator_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/extension.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keldo::xtn::rsm
{

class Resource_configurator_factory final : public cap::cmp::Property_container_configurator_factory
{
  public:
    // A null manager throws keldo::Invalid_pointer.
    explicit Resource_configurator_factory(std::shared_ptr<keldo::rsm::Resource_manager> manager);

    // A new URL configurator (on the settings) and a new stream-index
    // configurator, in this order.
    std::vector<std::shared_ptr<keldo::cmp::Property_container_configurator>> create_configurators() override;

    void set_settings(boost::property_tree::ptree settings) { settings_ = std::move(settings); }

  private:
    std::shared_ptr<keldo::rsm::Resource_manager> manager_;
    boost::property_tree::ptree settings_;
};

// Sets the port ranges of the "resource_types" entries on the manager; each
// faulty entry is skipped with one Warning line, returned (prefix included)
// for the caller to log.
std::vector<std::string> apply_resource_types(const boost::property_tree::ptree& settings,
                                              keldo::rsm::Resource_manager& manager);

// The host names of every interface (its name and IPv4 addresses) become one
// host group each, in listing order.
void register_network_interfaces(keldo::rsm::Resource_manager& manager);

class Resource_manager_extension final
    : public Extension,
      public cap::po::Extension_with_program_options,
      public cap::run::Extension_with_runnable_factory,
      public cap::cmp::Extension_with_property_container_configurator_factory
{
  public:
    Resource_manager_extension();

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;

    // An empty group "Resource manager extension".
    boost::program_options::options_description options_description() override;
    std::optional<int> process(const boost::program_options::variables_map& variables) override;

    std::shared_ptr<cap::run::Extension_runnable_factory> runnable_factory() override;
    std::shared_ptr<cap::cmp::Property_container_configurator_factory>
    property_container_configurator_factory() override;

    const std::shared_ptr<keldo::rsm::Resource_manager>& resource_manager() const
    {
        return resource_manager_;
    }

  private:
    // The settings arrive while the host loads its extensions, before it has
    // set up its logging: their Warning lines wait until the host processes
    // the program options (or first asks for a factory), when the log goes
    // where it was configured to.
    void log_held_warnings();

    std::shared_ptr<keldo::rsm::Resource_manager> resource_manager_;
    std::shared_ptr<Resource_manager_runnable_factory> runnable_factory_;
    std::shared_ptr<Resource_configurator_factory> configurator_factory_;
    std::mutex held_mutex_;
    std::vector<std::string> held_warnings_;
};

} // namespace keldo::xtn::rsm
