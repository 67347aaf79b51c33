// Capability "property_container_configurator_factory": the extension supplies
// configurators of the shared resources that component properties name.
#pragma once

#include "keldo/cmp/property_container_configurator.h"

#include <boost/config.hpp>

#include <memory>
#include <vector>

namespace keldo::xtn::cap::cmp
{

class BOOST_SYMBOL_VISIBLE Property_container_configurator_factory
{
  public:
    virtual ~Property_container_configurator_factory();

    virtual std::vector<std::shared_ptr<keldo::cmp::Property_container_configurator>> create_configurators() = 0;
};

class BOOST_SYMBOL_VISIBLE Extension_with_property_container_configurator_factory
{
  public:
    virtual ~Extension_with_property_container_configurator_factory();

    // Empty when the extension has none.
    virtual std::shared_ptr<Property_container_configurator_factory> property_container_configurator_factory() = 0;
};

} // namespace keldo::xtn::cap::cmp
