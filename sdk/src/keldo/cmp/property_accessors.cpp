#include "keldo/cmp/property_accessors.h"

#include "keldo/message_text.h"

namespace keldo::cmp
{
namespace
{
const std::string instance_id_key = "instance_id";
const std::string start_failure_handling_key = "component_start_failure_handling";
} // namespace

std::string get_instance_id(const Property_access& properties)
{
    return std::get<std::string>(properties.get_property(instance_id_key)->get_value());
}

void set_instance_id(Property_access& properties, std::string instance_id)
{
    properties.get_property(instance_id_key)->set_value(std::move(instance_id), 0);
}

Component_start_failure_handling get_start_failure_handling(const Property_access& properties)
{
    const auto text = std::get<std::string>(properties.get_property(start_failure_handling_key)->get_value());
    return component_start_failure_handling_info().enum_from_storage_string<Component_start_failure_handling>(
        text);
}

std::string Property_container_identity::label() const
{
    if (instance_id_ == type_name_)
        return format("Property container '%s'", instance_id_).str();
    return format("Property container '%s' (%s)", instance_id_, type_name_).str();
}

} // namespace keldo::cmp
