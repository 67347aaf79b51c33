// The one way in which configured component texts become GStreamer element
// property values, and the readings of enumeration and string values that
// the property model uses. A text that does not convert never throws: a
// message joins the caller's error list and the element keeps its value.
#pragma once

#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/cmp/property_value_list.h"
#include "keldo/ext/gst/core/properties/element_property.h"

#include <gst/gst.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldo::ext::gst::core::properties
{

// Applies the first configured text of the property's name, unless there is
// none, it is empty or it is the unset text.
void apply_configured_value(GObject* element, const Property_record& record,
                            const keldo::cmp::Property_id_to_value_map& configured,
                            std::vector<std::string>& errors);

struct Property_transform
{
    // Converts the text by the property's value type and sets it. Texts:
    // "Property_transform bad lexical cast: (<name>,<text>)" for a number that
    // does not convert, "Property_transform: <name> transform error." for an
    // unknown enumeration nick, "Property_transform: type [<number>] of
    // <name> not yet implemeneted" for the types without conversion.
    static void apply(GObject* element, const Property_record& record, const std::string& text,
                      std::vector<std::string>& errors);
};

// Parses the whole text as a T (signed or unsigned 32 or 64 bits, float,
// double) and sets the property; false with the bad-cast text otherwise.
template <typename T>
bool transform_number(GObject* element, const std::string& name, const std::string& text,
                      std::vector<std::string>& errors);

struct Enumeration_entry
{
    std::int32_t value = 0;
    std::string nick;
    std::string name;
};

struct Enumeration_reading
{
    bool present = false;
    std::vector<Enumeration_entry> entries; // in the type's order
    std::optional<std::int32_t> current;    // none when no entry equals the value
};

Enumeration_reading read_enumeration(const Typed_view& view);

struct String_reading
{
    bool present = false;
    std::string text;
};

// Present for a string view; an unset string reads as the empty text.
String_reading read_string(const Typed_view& view);

// The keys in byte order, each as a text value named and described by
// itself. An empty map throws keldo::cmp::Bad_property_value_list.
keldo::cmp::Property_value_list make_value_list(const std::map<std::string, std::string>& texts);

} // namespace keldo::ext::gst::core::properties
