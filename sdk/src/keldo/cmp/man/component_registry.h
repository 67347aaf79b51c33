// A registry of component types: each type's description and creation
// function in registration order, found by type id, and the discoverer
// factories of the plugins that contributed types.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/component_info.h"
#include "keldo/cmp/property_id_to_value_map.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace keldo::res
{
class Discoverer_factory;
}

namespace keldo::cmp::man
{

// Creates an instance from stored property values (null: without them); the
// result may be empty.
using Component_create_function =
    std::function<std::shared_ptr<Component>(const Property_id_to_value_map* values)>;

struct Registered_component
{
    Component_info info;
    Component_create_function create;
};

class Component_registry
{
  public:
    Component_registry();
    ~Component_registry();
    Component_registry(const Component_registry&) = delete;
    Component_registry& operator=(const Component_registry&) = delete;

    // Adds the type under its type name. A type name that is registered
    // already keeps its first registration: the new one is dropped and logged
    // at Error. Returns whether the type was added.
    bool register_component(const Component_info& info, Component_create_function create);

    // Null for an unknown type id.
    const Registered_component* find(const std::string& type_id) const;
    // In registration order.
    const std::vector<Registered_component>& components() const { return components_; }

    // A null factory throws keldo::Invalid_pointer.
    void add_discoverer_factory(std::shared_ptr<res::Discoverer_factory> factory);
    // In the order they were added.
    const std::vector<std::shared_ptr<res::Discoverer_factory>>& discoverer_factories() const
    {
        return discoverer_factories_;
    }

  private:
    std::vector<Registered_component> components_;
    std::map<std::string, std::size_t> index_;
    std::vector<std::shared_ptr<res::Discoverer_factory>> discoverer_factories_;
};

// "Component manager: <text>" at the given severity; the manager's own log lines.
void log_component_manager(int severity, const std::string& text);

} // namespace keldo::cmp::man
