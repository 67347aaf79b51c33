/*
 * Merges the caps structures of one pad template into a flat set of text properties. Each add call
 * appends a display name and files the structure's fields in two maps under a common key: one
 * holds the kind of the field, the other the texts it may take. add_properties reads these maps
 * afterwards and changes nothing, so a structure added after that call is missing from the
 * container.
 */
#include "capability_union_container.h"

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/ext/gst/core/properties/element_property.h"
#include "keldo/ext/gst/core/properties/property_transform.h"
#include "keldo/log/log_stream.h"

#include <iostream>

namespace keldo::xtn::gstreamer
{
namespace props = keldo::ext::gst::core::properties;
namespace kind = props::value_kind;

namespace
{
// The kinds that get a property with choices. A string field does not appear in key_kinds_ as
// string, because add_field files it as value_list.
bool is_text_kind(std::int32_t k)
{
    return k == kind::boolean || k == kind::string || k == kind::value_list;
}

// The kinds that get a property without choices, as free text. A kind in neither group is recorded
// in key_kinds_ but gets no property.
bool is_numeric_kind(std::int32_t k)
{
    switch (k)
    {
    case kind::int32:
    case kind::uint32:
    case kind::int64:
    case kind::uint64:
    case kind::float32:
    case kind::float64:
    case kind::int_range:
    case kind::fraction_range:
        return true;
    default:
        return false;
    }
}
} // namespace

std::unique_ptr<keldo::cmp::Property> make_text_choice_property(const std::string& display_name,
                                                                const std::string& description,
                                                                const std::string& value,
                                                                const std::set<std::string>& choices)
{
    const Message_text name(display_name, false);
    const Message_text text(description, false);
    if (choices.empty())
        return std::make_unique<keldo::cmp::Property>(
            name, text, keldo::cmp::Property_value(value), keldo::cmp::Property_value_range(),
            keldo::cmp::Property_dependencies(), keldo::cmp::default_property_attributes(),
            keldo::cmp::Property_attributes(), keldo::cmp::Property::single);
    // Each choice is both key and value of the map, so there is no separate label for it.
    std::map<std::string, std::string> texts;
    for (const auto& choice : choices)
        texts.emplace(choice, choice);
    return std::make_unique<keldo::cmp::Property>(
        name, text, keldo::cmp::Property_value(value), props::make_value_list(texts),
        keldo::cmp::Property_dependencies(), keldo::cmp::default_property_attributes(),
        keldo::cmp::Property_attributes(), keldo::cmp::Property::single);
}

// The unset text is the first name, so the value of "Capability" is among its own choices even
// when no structure was added.
Capability_union_container::Capability_union_container() : capability_names_{props::unset_text} {}

bool Capability_union_container::add(const keldo::ext::gst::core::Caps_structure& structure)
{
    capability_names_.push_back(structure.display_name());
    for (const auto& field : structure.fields())
        add_field(structure.display_name(), field);
    return true;
}

// Files a field under its plain name, or under "structure/field" when that name is already known
// with another kind. For example, an int32 "width" in video/x-raw takes the key "width"; a later
// int_range "width" in image/jpeg goes to "image/jpeg/width", and the first entry keeps its kind.
void Capability_union_container::add_field(const std::string& structure_name,
                                           const keldo::ext::gst::core::Caps_field& field)
{
    const auto view = props::Typed_view::of_field(field.name(), field.value());
    // Strings and lists of strings share a key.
    const std::int32_t field_kind = view.kind() == kind::string ? kind::value_list : view.kind();
    std::string key = field.name();
    const auto known = key_kinds_.find(key);
    if (known == key_kinds_.end())
        key_kinds_.emplace(key, field_kind);
    else if (known->second != field_kind)
    {
        key = structure_name + "/" + field.name();
        key_kinds_[key] = field_kind;
    }
    switch (view.kind())
    {
    case kind::boolean:
        key_values_.emplace(key, std::set<std::string>{props::unset_text, "True", "False"});
        break;
    case kind::string:
    {
        const char* text = g_value_get_string(field.value());
        // try_emplace seeds a new key with the unset text and leaves a known one alone, so texts
        // gather over the structures: "I420" in one and {"NV12", "I420"} in the next give those
        // two plus the unset text. A null string counts as empty.
        key_values_.try_emplace(key, std::set<std::string>{props::unset_text})
            .first->second.insert(text ? text : "");
        break;
    }
    case kind::value_list:
    {
        auto& values = key_values_.try_emplace(key, std::set<std::string>{props::unset_text}).first->second;
        for (guint i = 0; i < gst_value_list_get_size(field.value()); ++i)
        {
            const GValue* member = gst_value_list_get_value(field.value(), i);
            // Members of other types are passed over, so a list of integers offers just the unset
            // text.
            if (G_VALUE_HOLDS_STRING(member))
            {
                const char* text = g_value_get_string(member);
                values.insert(text ? text : "");
            }
        }
        break;
    }
    // Numeric fields leave their mark in key_kinds_ alone; there are no texts to collect.
    default:
        break;
    }
}

void Capability_union_container::add_properties(keldo::cmp::Simple_property_container& container) const
{
    // The set drops names that several structures share, though capability_names_ keeps them all.
    // This call stands outside the try block, so its failure reaches the caller.
    container.add_property(
        "Capability",
        make_text_choice_property("Capability", "The capabilities of the pad.", props::unset_text,
                                  std::set<std::string>(capability_names_.begin(), capability_names_.end())));
    try
    {
        for (const auto& [key, key_kind] : key_kinds_)
        {
            if (is_text_kind(key_kind))
            {
                const auto values = key_values_.find(key);
                // The inner try confines a failure to one key; the loop goes on with the next.
                try
                {
                    container.add_property(
                        key, make_text_choice_property(key, key, props::unset_text,
                                                       values == key_values_.end()
                                                           ? std::set<std::string>{props::unset_text}
                                                           : values->second));
                }
                catch (const std::exception&)
                {
                    KELDO_LOG_STREAM(Warning) << "add failed" << std::endl;
                }
            }
            else if (is_numeric_kind(key_kind))
            {
                try
                {
                    container.add_property(key, make_text_choice_property(key, key, props::unset_text, {}));
                }
                catch (const std::exception&)
                {
                    // A field that cannot be offered is left out.
                }
            }
        }
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
    }
}

} // namespace keldo::xtn::gstreamer
