/*
 * Loads the path text and its attributes from configured values and hands the same pair back as a
 * text property.
 */
#include "keldo/ext/gst/core/properties/gst_path.h"

#include "keldo/cmp/prop/property_makers.h"

namespace keldo::ext::gst::core::properties
{

const std::string Gst_path::key = "gst_path";
const std::string Gst_path::display_name = "Path";
const std::string Gst_path::description = "The path of the current gst entity.";
const std::string Gst_path::type_name = "keldo::ext::gst::core::properties::Gst_path";

void Gst_path::load(const keldo::cmp::Property_id_to_value_map& values)
{
    const auto found = values.find(key);
    if (found == values.end())
    {
        // Both members are reset, so nothing from an earlier load survives a map without the key.
        value_.reset();
        attributes_ = keldo::cmp::Property_attributes();
        return;
    }
    // This can throw, so it comes before the attributes change: a failed load keeps the earlier
    // pair whole.
    value_ = keldo::cmp::first_stored_text(values, key, display_name);
    attributes_ = found->second.value_attributes;
}

std::unique_ptr<keldo::cmp::Property> Gst_path::create_property() const
{
    auto property = keldo::cmp::prop::make_text_property(
        Message_text(display_name, false), Message_text(description, false), value_.value_or(""));
    property->set_value_attributes(attributes_);
    return property;
}

} // namespace keldo::ext::gst::core::properties
