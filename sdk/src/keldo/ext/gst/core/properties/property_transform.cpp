/*
 * Turns configured texts into GObject property values and reads enumeration and string values back
 * out. apply_configured_value filters out settings that should not be written, then
 * Property_transform::apply picks a conversion by the property's type, with numbers going through
 * transform_number. Failed number parses and unknown enumeration nicks are added to the caller's
 * error list, so one bad setting does not stop the others. The enumeration reader also serves the
 * write path, where it supplies the nicks a text is compared with.
 */
#include "keldo/ext/gst/core/properties/property_transform.h"

#include "keldo/exception.h"

#include <boost/lexical_cast.hpp>

namespace keldo::ext::gst::core::properties
{
namespace
{

// Pairs a C++ number type with its GType and GValue setter, which must agree because GLib refuses
// a setter on a value of another type. The primary template has no definition, so an unsupported
// type fails to compile.
template <typename T> struct Number_type;
template <> struct Number_type<std::int32_t>
{
    static GType type() { return G_TYPE_INT; }
    static void set(GValue* value, std::int32_t number) { g_value_set_int(value, number); }
};
template <> struct Number_type<std::uint32_t>
{
    static GType type() { return G_TYPE_UINT; }
    static void set(GValue* value, std::uint32_t number) { g_value_set_uint(value, number); }
};
template <> struct Number_type<std::int64_t>
{
    static GType type() { return G_TYPE_INT64; }
    static void set(GValue* value, std::int64_t number) { g_value_set_int64(value, number); }
};
template <> struct Number_type<std::uint64_t>
{
    static GType type() { return G_TYPE_UINT64; }
    static void set(GValue* value, std::uint64_t number) { g_value_set_uint64(value, number); }
};
template <> struct Number_type<float>
{
    static GType type() { return G_TYPE_FLOAT; }
    static void set(GValue* value, float number) { g_value_set_float(value, number); }
};
template <> struct Number_type<double>
{
    static GType type() { return G_TYPE_DOUBLE; }
    static void set(GValue* value, double number) { g_value_set_double(value, number); }
};

} // namespace

void apply_configured_value(GObject* element, const Property_record& record,
                            const keldo::cmp::Property_id_to_value_map& configured,
                            std::vector<std::string>& errors)
{
    const auto found = configured.find(record.name());
    // The empty check must precede front(), which is undefined on an empty list. Further texts of
    // the entry are ignored.
    if (found == configured.end() || found->second.values.empty())
        return;
    const std::string& text = found->second.values.front();
    // Neither text is an error: the element just keeps the value it has. An empty text therefore
    // cannot be used to blank a string property from here.
    if (text.empty() || text == unset_text)
        return;
    // GLib refuses these with a critical line; nothing would be set anyway.
    if (!record.writable() || (record.param_spec()->flags & G_PARAM_CONSTRUCT_ONLY) != 0)
        return;
    Property_transform::apply(element, record, text, errors);
}

template <typename T>
bool transform_number(GObject* element, const std::string& name, const std::string& text,
                      std::vector<std::string>& errors)
{
    T number{};
    // The whole text, as a lexical cast reads it: an optional sign and
    // digits for integers ("-" wraps for unsigned types), decimal or
    // exponent notation and "nan" / "inf" / "infinity" for floating point.
    if (!boost::conversion::try_lexical_convert(text, number))
    {
        // For a property "width" and the text "12px" this adds "Property_transform bad lexical
        // cast: (width,12px)", and the property is not touched.
        errors.push_back("Property_transform bad lexical cast: (" + name + "," + text + ")");
        return false;
    }
    set_object_property(element, name, Number_type<T>::type(),
                        [&](GValue* value) { Number_type<T>::set(value, number); });
    return true;
}

// The template's body lives in this source file, so callers elsewhere can link only against the
// instantiations listed here. A new number type needs a Number_type specialisation and a line in
// this list.
template bool transform_number<std::int32_t>(GObject*, const std::string&, const std::string&,
                                             std::vector<std::string>&);
template bool transform_number<std::uint32_t>(GObject*, const std::string&, const std::string&,
                                              std::vector<std::string>&);
template bool transform_number<std::int64_t>(GObject*, const std::string&, const std::string&,
                                             std::vector<std::string>&);
template bool transform_number<std::uint64_t>(GObject*, const std::string&, const std::string&,
                                              std::vector<std::string>&);
template bool transform_number<float>(GObject*, const std::string&, const std::string&,
                                      std::vector<std::string>&);
template bool transform_number<double>(GObject*, const std::string&, const std::string&,
                                       std::vector<std::string>&);

// Types are tested from exact GTypes to param spec classes. An enumeration property has its own
// registered GType, so no comparison with a fundamental type can match it and its spec has to be
// asked instead.
void Property_transform::apply(GObject* element, const Property_record& record, const std::string& text,
                               std::vector<std::string>& errors)
{
    GParamSpec* spec = record.param_spec();
    const GType type = G_VALUE_TYPE(record.value());
    const std::string& name = record.name();
    if (type == G_TYPE_BOOLEAN)
    {
        // The comparison is exact and reports no error: "True" gives TRUE, while "true", "1" and
        // any other text give FALSE.
        set_object_property(element, name, G_TYPE_BOOLEAN,
                            [&](GValue* value) { g_value_set_boolean(value, text == "True"); });
        return;
    }
    if (type == G_TYPE_UINT)
    {
        transform_number<std::uint32_t>(element, name, text, errors);
        return;
    }
    if (type == G_TYPE_INT64)
    {
        transform_number<std::int64_t>(element, name, text, errors);
        return;
    }
    if (type == G_TYPE_UINT64)
    {
        transform_number<std::uint64_t>(element, name, text, errors);
        return;
    }
    if (type == G_TYPE_DOUBLE)
    {
        transform_number<double>(element, name, text, errors);
        return;
    }
    if (type == G_TYPE_STRING)
    {
        set_object_property(element, name, G_TYPE_STRING,
                            [&](GValue* value) { g_value_set_string(value, text.c_str()); });
        return;
    }
    if (G_IS_PARAM_SPEC_ENUM(spec))
    {
        // Binding the loop to a member of the returned reading keeps the whole reading alive until
        // the loop ends. The nick must match exactly, including case.
        for (const Enumeration_entry& entry : read_enumeration(Typed_view::of_record(record)).entries)
            if (entry.nick == text)
            {
                // The value is initialised with the property's own enumeration type, and it
                // carries the entry's number rather than its position in the list.
                set_object_property(element, name, type,
                                    [&](GValue* value) { g_value_set_enum(value, entry.value); });
                return;
            }
        // Reached when no nick matched; the element keeps its current value.
        errors.push_back("Property_transform: " + name + " transform error.");
        return;
    }
    if (G_IS_PARAM_SPEC_FLOAT(spec))
    {
        transform_number<float>(element, name, text, errors);
        return;
    }
    if (G_IS_PARAM_SPEC_INT(spec))
    {
        transform_number<std::int32_t>(element, name, text, errors);
        return;
    }
    if (type == GST_TYPE_CAPS)
    {
        // g_value_take_boxed gives the new caps reference to the GValue, so there is no unref
        // here. Adding one would release the caps twice.
        if (GstCaps* caps = gst_caps_from_string(text.c_str()))
            set_object_property(element, name, GST_TYPE_CAPS,
                                [&](GValue* value) { g_value_take_boxed(value, caps); });
        return;
    }
    errors.push_back("Property_transform: type [" + std::to_string(static_cast<unsigned long>(type)) +
                     "] of " + name + " not yet implemeneted");
}

Enumeration_reading read_enumeration(const Typed_view& view)
{
    Enumeration_reading reading;
    if (view.kind() != value_kind::enumeration || !view.param_spec())
        return reading;
    // From here on the reading counts as present, even if the class yields no entries.
    reading.present = true;
    // The class reference keeps the values table alive while it is read. The nicks and names are
    // copied into strings, so the entries outlive the unref below.
    GEnumClass* enumeration =
        static_cast<GEnumClass*>(g_type_class_ref(G_PARAM_SPEC_VALUE_TYPE(view.param_spec())));
    if (!enumeration)
        return reading;
    // The 0 is only a filler: the loop checks again that the view holds an enumeration before
    // comparing, so it is never taken for a current value.
    const gint current = G_VALUE_HOLDS_ENUM(view.value()) ? g_value_get_enum(view.value()) : 0;
    // GLib ends the table with an entry whose name is null, which is the stop condition here.
    for (const GEnumValue* entry = enumeration->values; entry && entry->value_name; ++entry)
    {
        reading.entries.push_back(
            {entry->value, entry->value_nick ? entry->value_nick : "", entry->value_name});
        // With entries 0, 1 and 2 and a value of 7, nothing matches and current stays empty.
        if (G_VALUE_HOLDS_ENUM(view.value()) && entry->value == current && !reading.current)
            reading.current = entry->value;
    }
    g_type_class_unref(enumeration);
    return reading;
}

String_reading read_string(const Typed_view& view)
{
    String_reading reading;
    if (view.kind() != value_kind::string || !G_VALUE_HOLDS_STRING(view.value()))
        return reading;
    reading.present = true;
    // A GValue string may be null, and building a std::string from null is undefined. The reading
    // is then present with empty text.
    if (const gchar* text = g_value_get_string(view.value()))
        reading.text = text;
    return reading;
}

keldo::cmp::Property_value_list make_value_list(const std::map<std::string, std::string>& texts)
{
    if (texts.empty())
        throw keldo::cmp::Bad_property_value_list();
    keldo::cmp::Property_value_list list;
    // Only the keys are used, as value, name and description alike; the mapped texts play no part.
    // The map's ordering gives the list its order.
    for (const auto& entry : texts)
        list.add(keldo::cmp::Property_value(entry.first), Message_text(entry.first, false),
                 Message_text(entry.first, false));
    return list;
}

} // namespace keldo::ext::gst::core::properties
