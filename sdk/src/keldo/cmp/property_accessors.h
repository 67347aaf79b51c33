// Readers and writers of a component's base properties through its
// Property_access, and the identity under which the property container
// configuration manager knows a component's container.
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_enums.h"

#include <string>

namespace keldo::cmp
{

// Missing properties throw std::out_of_range; a value of another type than
// text throws std::bad_variant_access.
std::string get_instance_id(const Property_access& properties);
void set_instance_id(Property_access& properties, std::string instance_id);
// An unknown storage text throws keldo::Bad_enum_storage_string.
Component_start_failure_handling get_start_failure_handling(const Property_access& properties);

class Property_container_identity
{
  public:
    Property_container_identity(std::string instance_id, std::string type_name)
        : instance_id_(std::move(instance_id)), type_name_(std::move(type_name))
    {
    }

    const std::string& instance_id() const { return instance_id_; }
    const std::string& type_name() const { return type_name_; }

    // "Property container '<id>'", with " (<type name>)" when the two differ.
    std::string label() const;

    friend bool operator==(const Property_container_identity& a, const Property_container_identity& b)
    {
        return a.instance_id_ == b.instance_id_ && a.type_name_ == b.type_name_;
    }
    friend bool operator!=(const Property_container_identity& a, const Property_container_identity& b)
    {
        return !(a == b);
    }
    friend bool operator<(const Property_container_identity& a, const Property_container_identity& b)
    {
        return a.instance_id_ != b.instance_id_ ? a.instance_id_ < b.instance_id_
                                                : a.type_name_ < b.type_name_;
    }

  private:
    std::string instance_id_;
    std::string type_name_;
};

} // namespace keldo::cmp
