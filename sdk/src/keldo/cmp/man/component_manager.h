// The process-wide registry of component types: built-in and extension types
// registered once, plugin types replaced as a whole by every plugin load. It
// creates components by type id and hands out the plugins' discoverers.
#pragma once

#include "keldo/cmp/man/component_registry.h"
#include "keldo/cmp/plg/plugin_singletons.h"

#include <boost/thread/shared_mutex.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keldo::res
{
class Discoverer;
}

namespace keldo::cmp::man
{

class Component_manager
{
  public:
    // The live manager, created when none is alive and registered as a
    // singleton while it lives.
    static std::shared_ptr<Component_manager> instance();
    ~Component_manager();
    Component_manager(const Component_manager&) = delete;
    Component_manager& operator=(const Component_manager&) = delete;

    // Adds a built-in or extension type; a type id registered already keeps
    // its first registration (logged at Error).
    void register_component(const Component_info& info, Component_create_function create);

    // A new instance of the type; empty, after a log line, for an unknown type
    // id. Built-in and extension types shadow plugin types of the same id.
    // Exceptions of the creation function reach the caller. The creation
    // function runs under the manager's shared lock and must not register.
    std::shared_ptr<Component> create_component(const std::string& type_id,
                                                const Property_id_to_value_map* values) const;

    // Searches one path (a plugin file, or a folder to any depth) and
    // registers the plugin types it loads, and their discoverer factories,
    // into the registry being built.
    using Plugin_search =
        std::function<void(const std::filesystem::path& path, Component_registry& registry)>;

    // Replaces all plugin types by those that the plugin search finds in the
    // files and folders, in order; an exception of the search leaves the
    // previous plugin types in place. Without a plugin search every load
    // leaves no plugin type.
    void load_plugins(const std::vector<std::filesystem::path>& paths);
    // Installed by the plugin host; taken under the manager's exclusive lock.
    void set_plugin_search(Plugin_search search);

    // Plugin types in load order, then built-in and extension types in registration order.
    std::vector<Registered_component> registered_components() const;

    // What every plugin discoverer factory offers now, in load order. Each
    // discoverer keeps its plugin library loaded for as long as it lives.
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() const;

  private:
    Component_manager();

    mutable boost::shared_mutex mutex_;
    // The host singletons that every plugin load hands on; they go after the registries.
    plg::Plugin_singletons singletons_;
    Plugin_search plugin_search_;
    std::unique_ptr<Component_registry> plugins_;
    // Declared last so that it goes first.
    std::unique_ptr<Component_registry> static_;
};

} // namespace keldo::cmp::man
