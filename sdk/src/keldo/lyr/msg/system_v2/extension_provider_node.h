// The node "EXTENSION_PROVIDER_NODE": creates the extensions' runnables by
// category ("system_v2_service" for as long as the service runs,
// "pipeline_service" for as long as a pipeline runs), starts them on the
// shared pool, claims their property containers' resources, and answers the
// RPC requests addressed to their identifiers.
#pragma once

#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/run/runnable_runner.h"
#include "keldo/xtn/cap/run/cap/extension_runnable_capabilities.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/man/capability_managers.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace keldo::lyr::msg::system_v2
{

class Extension_provider_node
{
  public:
    // Without extension manager throws keldo::Invalid_pointer. Joins the bus
    // for no type: it gets the RPC node's forwards and, once subscribed, the
    // published events.
    explicit Extension_provider_node(std::shared_ptr<sys::Service_bus> bus);
    // With the runnables of the given extensions.
    Extension_provider_node(std::shared_ptr<sys::Service_bus> bus,
                            const xtn::man::Extension_list& extensions);
    ~Extension_provider_node();
    Extension_provider_node(const Extension_provider_node&) = delete;
    Extension_provider_node& operator=(const Extension_provider_node&) = delete;

    // Stores the configuration manager (null: keldo::Invalid_pointer) and
    // creates the category "system_v2_service".
    void set_context(std::shared_ptr<cmp::Property_container_configuration_manager_safe> context);
    // Creates and starts the category's runnables unless it exists already.
    void add_category(const std::string& name);
    void remove_category(const std::string& name);
    // Stops every category's runnables and ends them, the service being
    // stopped: a start still waiting in the pool never runs.
    void remove_all_categories();

    const sys::Node& node() const { return node_; }
    std::vector<std::string> rpc_ids() const;
    bool has_category(const std::string& name) const;

  private:
    struct Category_entry;
    using Rpc_table = std::map<std::string, xtn::cap::run::cap::Extension_runnable_with_rpc*>;

    void handle(const sys::Message_ptr& message);
    void handle_events(const pb::controlmessages::v1::MessageBase& control, std::uint64_t order);
    void handle_rpc(const sys::Message_ptr& message);
    void add_category_locked(const std::string& name);

    mutable std::mutex mutex_;
    // The order of the last pipeline state handled (see sys::Message::event_order).
    std::uint64_t last_pipeline_state_order_ = 0;
    xtn::man::Runnable_manager runnable_manager_;
    std::shared_ptr<cmp::Property_container_configuration_manager_safe> context_;
    Rpc_table rpc_runnables_;
    std::multimap<std::string, std::unique_ptr<Category_entry>> categories_;
    sys::Node node_;
};

} // namespace keldo::lyr::msg::system_v2
