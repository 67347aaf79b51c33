/*
 * Keeps two registries under one shared mutex: one that grows through register_component, and one
 * that load_plugins builds aside and swaps in whole. Lookups and listings take the lock shared and
 * changes take it exclusively, so a reader sees either the old set of plugin types or the new one.
 * Creation functions, the plugin search and the discoverer factories run while the lock is held,
 * so none of them may call a method here that takes it exclusively.
 */
#include "keldo/cmp/man/component_manager.h"

#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/ext/bst/dll/plugin_object_deleter.h"
#include "keldo/log/logger.h"
#include "keldo/res/discoverer_factory.h"
#include "keldo/singleton_registry.h"

#include <boost/thread/lock_types.hpp>

namespace keldo::cmp::man
{

namespace
{

Singleton_slot<Component_manager>& manager_slot()
{
    // Local to the function, so that the slot is made on first use and does not depend on the
    // initialization order of statics elsewhere.
    static Singleton_slot<Component_manager> slot;
    return slot;
}

} // namespace

std::shared_ptr<Component_manager> Component_manager::instance()
{
    // The constructor is private, which std::make_unique could not reach; a lambda inside a member
    // function can.
    return manager_slot().instance([]
                                   { return std::unique_ptr<Component_manager>(new Component_manager()); });
}

Component_manager::Component_manager()
    : plugin_search_(&search_plugin_path), plugins_(std::make_unique<Component_registry>()),
      static_(std::make_unique<Component_registry>())
{
}

Component_manager::~Component_manager() = default;

void Component_manager::register_component(const Component_info& info, Component_create_function create)
{
    const boost::unique_lock<boost::shared_mutex> lock(mutex_);
    static_->register_component(info, std::move(create));
}

std::shared_ptr<Component> Component_manager::create_component(const std::string& type_id,
                                                               const Property_id_to_value_map* values) const
{
    const boost::shared_lock<boost::shared_mutex> lock(mutex_);
    // The pointer leads into a registry's vector. The shared lock has to last until the creation
    // function returns, since a registration or a load could otherwise move or destroy the entry.
    const Registered_component* entry = static_->find(type_id);
    if (!entry)
        entry = plugins_->find(type_id);
    if (!entry)
    {
        log_component_manager(static_cast<int>(log::Severity::Error),
                              format("Cannot create component with ID '%s'.", type_id).str());
        return nullptr;
    }
    return entry->create(values);
}

void Component_manager::load_plugins(const std::vector<std::filesystem::path>& paths)
{
    const boost::unique_lock<boost::shared_mutex> lock(mutex_);
    auto registry = std::make_unique<Component_registry>();
    if (plugin_search_)
    {
        for (const auto& path : paths)
            plugin_search_(path, *registry);
    }
    // The old registry goes while the lock is held: its creation functions
    // and factories release their libraries before anyone can create again.
    plugins_.swap(registry);
    registry.reset();
}

void Component_manager::set_plugin_search(Plugin_search search)
{
    const boost::unique_lock<boost::shared_mutex> lock(mutex_);
    // Takes effect at the next load_plugins; the plugin types registered now stay.
    plugin_search_ = std::move(search);
}

std::vector<Registered_component> Component_manager::registered_components() const
{
    const boost::shared_lock<boost::shared_mutex> lock(mutex_);
    // A copy, so that the list can be used after the lock is gone.
    std::vector<Registered_component> result = plugins_->components();
    result.insert(result.end(), static_->components().begin(), static_->components().end());
    return result;
}

std::vector<std::shared_ptr<res::Discoverer>> Component_manager::create_discoverers() const
{
    const boost::shared_lock<boost::shared_mutex> lock(mutex_);
    std::vector<std::shared_ptr<res::Discoverer>> result;
    for (const auto& factory : plugins_->discoverer_factories())
    {
        // The discoverers, their control blocks included, are code of the
        // factory's library: each keeps the factory, and so the library, until
        // its last copy goes, also after a later load has replaced the registry.
        for (auto& discoverer : factory->create_discoverers())
            result.push_back(ext::bst::dll::keep_library_loaded(std::move(discoverer), factory));
    }
    return result;
}

} // namespace keldo::cmp::man
