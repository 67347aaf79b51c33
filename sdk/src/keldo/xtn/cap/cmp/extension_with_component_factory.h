// Capability "component_factory": the extension contributes component types.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/component_info.h"
#include "keldo/cmp/property_id_to_value_map.h"

#include <boost/config.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::cap::cmp
{

class BOOST_SYMBOL_VISIBLE Extension_component_factory
{
  public:
    virtual ~Extension_component_factory();

    // Every type the factory can create, in the factory's order.
    virtual std::vector<keldo::cmp::Component_info> component_infos() = 0;
    // An instance of the type, from stored property values (null: without them).
    virtual std::shared_ptr<keldo::cmp::Component>
    create_component(const std::string& type_id, const keldo::cmp::Property_id_to_value_map* values) = 0;
};

class BOOST_SYMBOL_VISIBLE Extension_with_component_factory
{
  public:
    virtual ~Extension_with_component_factory();

    // Empty when the extension has none.
    virtual std::shared_ptr<Extension_component_factory> component_factory() = 0;
};

} // namespace keldo::xtn::cap::cmp
