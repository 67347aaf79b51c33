// A configurator of shared resources (stream indices, URLs) that component
// properties name, and the container entries that it is applied to.
#pragma once

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_enums.h"

#include <boost/config.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keldo::cmp
{

// One component or extension runnable as the configurators see it. The
// container is not owned and must outlive every use of the entry.
struct Property_container_entry
{
    Property_container_identity identity;
    Property_container* container;
};

using Property_container_entries = std::vector<Property_container_entry>;

// Properties holding requested new values, by property id, in request order.
using Requested_properties = std::vector<std::pair<std::string, std::shared_ptr<Property>>>;

class BOOST_SYMBOL_VISIBLE Property_container_configurator
{
  public:
    virtual ~Property_container_configurator();

    // Unique among the configurators of one manager.
    virtual std::string name() const = 0;
    // Claims, fills in or releases the resources that the container's
    // properties name; failures are thrown.
    virtual void configure(Configuration_type type, const Property_container_entry& entry,
                           Property_container& container) = 0;
    // True when the configurator applied the requested values.
    virtual bool reclaim(const Requested_properties& properties, const Property_container_entry& entry,
                         Property_access& access) = 0;
};

} // namespace keldo::cmp
