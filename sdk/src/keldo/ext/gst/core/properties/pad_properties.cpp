/*
 * Loads two pad settings from configured values: a flag stored as text, and a pad name. Both pair
 * the value with its attributes and become unset when the key is missing, but they differ after a
 * failed load: the flag keeps its earlier state, the name is left unset.
 */
#include "keldo/ext/gst/core/properties/pad_properties.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property_value_text.h"

namespace keldo::ext::gst::core::properties
{

const std::string Add_queue_property::key = "add_queue_id";
const std::string Add_queue_property::display_name = "Add Queue";
const std::string Add_queue_property::description =
    "When set to true a queue will be injected into the pipeline after this src pad";
const std::string Add_queue_property::type_name = "keldo::ext::gst::core::properties::Add_queue_property";

void Add_queue_property::load(const keldo::cmp::Property_id_to_value_map& values)
{
    const auto found = values.find(key);
    if (found == values.end())
    {
        value_.reset();
        attributes_ = keldo::cmp::Property_attributes();
        return;
    }
    const std::string& text = keldo::cmp::first_stored_text(values, key, display_name);
    // Parsing as Bool makes std::get<bool> match the returned variant. A throw here or in the line
    // above happens before either member changes, so value and attributes stay a matching pair.
    value_ =
        std::get<bool>(keldo::cmp::property_value_from_string(text, keldo::cmp::property_value_type::Bool));
    attributes_ = found->second.value_attributes;
}

std::unique_ptr<keldo::cmp::Property> Add_queue_property::create_property() const
{
    // An unset flag is declared as false, so the property cannot show whether the key was missing.
    auto property = keldo::cmp::prop::make_bool_property(
        Message_text(display_name, false), Message_text(description, false), value_.value_or(false));
    property->set_value_attributes(attributes_);
    return property;
}

const std::string Always_pad_name::key = "gst_always_pads";
const std::string Always_pad_name::display_name = "Always Pad name";
const std::string Always_pad_name::description = "The name the 'always' pad.";
const std::string Always_pad_name::type_name = "keldo::ext::gst::core::properties::Always_pad_name";

void Always_pad_name::load(const keldo::cmp::Property_id_to_value_map& values)
{
    // Clearing comes first, so an entry without texts throws with the value already unset and the
    // attributes at their defaults.
    value_.reset();
    attributes_ = keldo::cmp::Property_attributes();
    const auto found = values.find(key);
    if (found == values.end())
        return;
    value_ = keldo::cmp::first_stored_text(values, key, display_name);
    attributes_ = found->second.value_attributes;
}

} // namespace keldo::ext::gst::core::properties
