// Property attributes: the keys that tell clients and the property container
// configuration manager how to treat a property, and the usual attribute sets.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp
{

// Attributes of a property, and attributes of its current values: an ordered
// map from key to a list of texts.
using Property_attributes = std::map<std::string, std::vector<std::string>>;

// "behavior": one storage text of Property_behavior.
const std::string& behavior_attribute_key();
// "secret", without texts: the property's values are secret.
const std::string& secret_attribute_key();
// "configuration_type": the kind of resource the property configures.
const std::string& configuration_type_attribute_key();
// "automatic_support", without texts: the resource can be configured automatically.
const std::string& automatic_support_attribute_key();
// A value attribute without texts: automatic configuration is on for the current value.
const std::string& automatic_attribute_key();
// A value attribute with one text: the configurator that set the current value.
const std::string& configurator_attribute_key();

// Name of the initialization-context entry that holds the shared pointer to
// the guarded property container configuration manager.
const std::string& property_container_configuration_manager_safe_entry();

// The key's list becomes exactly that one text.
void set_attribute(Property_attributes& attributes, const std::string& key, std::string text);

// "behavior" with "read_write".
Property_attributes default_property_attributes();

// "configuration_type" with the resource kind, and "automatic_support".
void add_configuration_attributes(Property_attributes& attributes, std::string resource_kind);

void add_secret_attribute(Property_attributes& attributes);

bool has_secret_attribute(const Property_attributes& attributes);

// Automatic configuration, on a property's attributes (support) and on its
// value attributes (on or off, and who set the value).
bool has_automatic_support(const Property_attributes& attributes);
bool is_automatic(const Property_attributes& value_attributes);
// On: "automatic" with no texts; off: without "automatic".
void set_automatic(Property_attributes& value_attributes, bool on);
// With a name: "configurator" holds exactly that name; without: no "configurator".
void set_configurator(Property_attributes& value_attributes, const std::optional<std::string>& name);

} // namespace keldo::cmp
