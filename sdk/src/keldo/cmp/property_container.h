// The interfaces through which properties are added, replaced and read: by
// owners that take unique or shared pointers, and by readers.
#pragma once

#include "keldo/cmp/property.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp
{

// Things that own properties handed over as unique pointers (components,
// plugin component implementations, RPC managers).
class Property_owner
{
  public:
    virtual ~Property_owner() = default;
    // A null property throws keldo::Invalid_pointer; an id already present
    // throws keldo::cntr::Map_insertion_failure.
    virtual void add_property(std::string id, std::unique_ptr<Property> property) = 0;
    // Replaces or adds; a null property removes the id.
    virtual void set_property(const std::string& id, std::unique_ptr<Property> property) = 0;
};

// The same for properties handed over as shared pointers.
class Property_owner_new
{
  public:
    virtual ~Property_owner_new() = default;
    virtual void add_property(std::string id, std::shared_ptr<Property> property) = 0;
    virtual void set_property(const std::string& id, std::shared_ptr<Property> property) = 0;
};

class Property_access
{
  public:
    virtual ~Property_access() = default;
    // The ids in the order in which they were added.
    virtual std::vector<std::string> get_property_ids() const = 0;
    // An unknown id throws std::out_of_range.
    virtual std::shared_ptr<Property> get_property(const std::string& id) = 0;
    virtual std::shared_ptr<const Property> get_property(const std::string& id) const = 0;
    // An unknown id gives an empty pointer.
    virtual std::shared_ptr<Property> find_property(const std::string& id) = 0;
    virtual std::shared_ptr<const Property> find_property(const std::string& id) const = 0;
};

class Property_container : public Property_owner_new, public Property_access
{
};

} // namespace keldo::cmp
