#include "keldo/cmp/property_attributes.h"

#include "keldo/cmp/property_enums.h"

namespace keldo::cmp
{

const std::string& behavior_attribute_key()
{
    static const std::string key = "behavior";
    return key;
}

const std::string& secret_attribute_key()
{
    static const std::string key = "secret";
    return key;
}

const std::string& configuration_type_attribute_key()
{
    static const std::string key = "configuration_type";
    return key;
}

const std::string& automatic_support_attribute_key()
{
    static const std::string key = "automatic_support";
    return key;
}

const std::string& property_container_configuration_manager_safe_entry()
{
    static const std::string name = "property_container_configuration_manager_safe";
    return name;
}

void set_attribute(Property_attributes& attributes, const std::string& key, std::string text)
{
    attributes[key] = std::vector<std::string>{std::move(text)};
}

Property_attributes default_property_attributes()
{
    Property_attributes attributes;
    set_attribute(attributes, behavior_attribute_key(),
                  property_behavior_info().storage_text(Property_behavior::read_write));
    return attributes;
}

void add_configuration_attributes(Property_attributes& attributes, std::string resource_kind)
{
    set_attribute(attributes, configuration_type_attribute_key(), std::move(resource_kind));
    attributes[automatic_support_attribute_key()].clear();
}

void add_secret_attribute(Property_attributes& attributes)
{
    attributes[secret_attribute_key()].clear();
}

bool has_secret_attribute(const Property_attributes& attributes)
{
    return attributes.count(secret_attribute_key()) != 0;
}

} // namespace keldo::cmp
