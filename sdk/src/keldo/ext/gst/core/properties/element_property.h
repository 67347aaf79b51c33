// The model through which element components and the discoverer describe the
// properties of GStreamer elements: a record per param spec, a
// typed view of a value with its kind, the kinds' text forms as component
// properties (with the unset text "-- auto --"), and their addition to a
// property container.
#pragma once

#include "keldo/cmp/simple_property_container.h"

#include <gst/gst.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace keldo::ext::gst::core::properties
{

// The text that leaves an element's own value in place.
extern const std::string unset_text; // "-- auto --"

// What a value is, for its text form and for the ways it may be set. The
// numbers are fixed.
namespace value_kind
{
enum : std::int32_t
{
    other = 1, // flags, objects, boxed values, pointers, no param spec
    boolean = 2,
    string = 3,
    value_list = 4, // GStreamer value list
    uint64 = 5,
    uint32 = 6,
    int64 = 7,
    int32 = 8,
    int_range = 9, // GStreamer int range, or another value under an int param spec
    enumeration = 10,
    float32 = 11,
    float_other = 12, // another value under a float param spec
    fraction_range = 14,
    caps = 15,
    float64 = 16,
};
} // namespace value_kind

// The kind of a value, by its type and then by the param spec (may be null).
std::int32_t classify(const GValue* value, const GParamSpec* param_spec);

// One GObject property set by name, with a value of the type that fill
// writes into the initialised GValue; GLib's validation has the last word.
template <typename Fill>
void set_object_property(GObject* object, const std::string& name, GType type, const Fill& fill)
{
    GValue value = G_VALUE_INIT;
    g_value_init(&value, type);
    fill(&value);
    g_object_set_property(object, name.c_str(), &value);
    g_value_unset(&value);
}

// One param spec of an element: the param spec, a value of
// its type (initially the type's default), its name and blurb.
class Property_record
{
  public:
    explicit Property_record(GParamSpec* param_spec);
    ~Property_record();
    Property_record(const Property_record& other);
    Property_record& operator=(const Property_record&) = delete;

    GParamSpec* param_spec() const { return param_spec_; }
    const GValue* value() const { return &value_; }
    GValue* value() { return &value_; }
    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }
    bool readable() const;
    bool writable() const;
    // Declared by GObject, GstObject or GstPad rather than the element's own class.
    bool declared_by_base_class() const;

    // Reads the object's current value, unless the base classes declare the
    // property or it is not readable.
    void read_from(GObject* object);

  private:
    GParamSpec* param_spec_;
    GValue value_ = G_VALUE_INIT;
    std::string name_;
    std::string description_;
};

// A value with its kind: of a property record, of a structure field, or of a
// bare type. The current-value text, when not empty, stands in for the
// value's own text and joins its allowed values.
class Typed_view
{
  public:
    static Typed_view of_record(const Property_record& record, std::string current_text = std::string());
    static Typed_view of_field(const std::string& field_name, const GValue* value,
                               std::string current_text = std::string());
    static Typed_view of_type(GType type, const GValue* value, std::string current_text = std::string());

    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }
    const GValue* value() const { return value_; }
    const GParamSpec* param_spec() const { return param_spec_; }
    const std::string& current_text() const { return current_text_; }
    std::int32_t kind() const { return kind_; }

  private:
    Typed_view(std::string name, std::string description, const GValue* value,
               const GParamSpec* param_spec, std::string current_text);

    std::string name_;
    std::string description_;
    const GValue* value_;
    const GParamSpec* param_spec_;
    std::string current_text_;
    std::int32_t kind_;
};

// The view's text as a component property shows it; none for kinds without
// a text form (value lists, ranges, flags, objects ...).
std::optional<std::string> text_form(const Typed_view& view);

// The allowed texts of booleans ("-- auto --", "True", "False") and
// enumerations (nick -> name), each with the current-value text when there
// is one; empty for the other kinds.
std::map<std::string, std::string> allowed_texts(const Typed_view& view);

// Adds the view as a text property (key and display name the view's name,
// description its description, the text form as value; booleans and
// enumerations with their allowed values in byte order). False when it has
// no text form or could not be made (the failure is written to standard output).
bool add_text_property(keldo::cmp::Simple_property_container& container, const Typed_view& view);

} // namespace keldo::ext::gst::core::properties
