// Stand-in for the System V2 message layer until the layer itself is built.
// It has the layer's life cycle (initialise with the system identifier, start,
// stop), so that the service starts, runs on the pool and shuts down in its
// order, and it does the least of the layer's start-up that needs no message
// bus: it registers the built-in and the extensions' component types, loads the component
// plugins of the search paths and creates the components of the start-up
// pipeline file. It has no bus, control server, events or scheduler engine,
// so the components are created but never run.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/run/runnable.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::cmp::man
{
class Component_manager;
}

namespace keldo::lyr::msg::system_v2
{

// The group "System V2" with the options that the stand-in reads:
// `v2-cmp-search-path` and `v2-pipeline`. Part of the process-wide description.
boost::program_options::options_description system_v2_options();

// The `v2-cmp-search-path` list when given and not empty; else "./keldo_plugins"
// when it is a folder (logged at Info); else none (logged at Warning).
std::vector<std::filesystem::path>
component_search_paths(const boost::program_options::variables_map& variables);

class System_v2_layer
{
  public:
    using Runnable_list = std::vector<std::shared_ptr<run::Runnable>>;

    // Reads its options from the process-wide variables map.
    System_v2_layer();
    explicit System_v2_layer(const boost::program_options::variables_map& variables);
    ~System_v2_layer();
    System_v2_layer(const System_v2_layer&) = delete;
    System_v2_layer& operator=(const System_v2_layer&) = delete;

    // Takes the role "server", keeps the identifier and prepares the
    // components; the runnables it returns are for the caller to start on the
    // pool, in list order. Exceptions reach the caller.
    Runnable_list initialize(const std::string& system_identifier);

    // Returns at once; the layer runs until stop, which releases the components.
    void start();
    void stop();

    bool running() const { return running_; }
    const std::string& role() const { return role_; }
    const std::string& system_identifier() const { return system_identifier_; }
    // The components of the start-up pipeline, in pipeline order.
    std::vector<std::shared_ptr<cmp::Component>> components() const;

  private:
    void register_component_types();
    void create_pipeline_components();

    const boost::program_options::variables_map& variables_;
    std::shared_ptr<cmp::man::Component_manager> component_manager_;
    std::string role_;
    std::string system_identifier_;
    std::atomic<bool> running_{false};
    mutable std::mutex components_mutex_;
    std::vector<std::shared_ptr<cmp::Component>> components_;
};

} // namespace keldo::lyr::msg::system_v2
