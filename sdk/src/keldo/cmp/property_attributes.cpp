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

const std::string& automatic_attribute_key()
{
    static const std::string key = "automatic";
    return key;
}

const std::string& configurator_attribute_key()
{
    static const std::string key = "configurator";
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

bool has_automatic_support(const Property_attributes& attributes)
{
    return attributes.count(automatic_support_attribute_key()) != 0;
}

bool is_automatic(const Property_attributes& value_attributes)
{
    return value_attributes.count(automatic_attribute_key()) != 0;
}

void set_automatic(Property_attributes& value_attributes, bool on)
{
    if (on)
        value_attributes[automatic_attribute_key()].clear();
    else
        value_attributes.erase(automatic_attribute_key());
}

void set_configurator(Property_attributes& value_attributes, const std::optional<std::string>& name)
{
    if (name)
        set_attribute(value_attributes, configurator_attribute_key(), *name);
    else
        value_attributes.erase(configurator_attribute_key());
}

} // namespace keldo::cmp
