// A GStreamer element with one property of every value type that the
// element property model tells apart, for the tests of the model and of the
// conversion of configured texts. It is registered in the static plugin
// "keldotest" (feature "keldotestprops"); made with g_object_new, since the
// element factory makes only elements of plugins loaded from a file.
#pragma once

#include "support/component/gst_test_support.h"

#include <gst/gst.h>

#include <cmath>

namespace keldo::test
{

// GObject allocates this block and the casts below treat its address as both a GObject and a
// Test_props, so the parent instance must stay the first member. The memory arrives zeroed, which
// already gives each field not set in test_props_init its spec's default.
struct Test_props
{
    GstElement parent;
    gboolean flag;
    gint count;
    gint small;
    guint ucount;
    gint64 big;
    guint64 ubig;
    gfloat ratio;
    gdouble scale;
    gchar* label;
    gint mode;
    guint options;
    GstCaps* filter;
};

// Adds nothing to the parent class, but its size is handed to the type registration, and the
// parent class must come first here too.
struct Test_props_class
{
    GstElementClass parent_class;
};

enum Test_prop : guint
{
    // GObject reserves property id zero, so this entry only pushes the real ids up to start at 1.
    prop_0,
    prop_flag,
    prop_count,
    prop_small,
    prop_ucount,
    prop_big,
    prop_ubig,
    prop_ratio,
    prop_scale,
    prop_label,
    prop_mode,
    prop_options,
    prop_filter,
    prop_reading,
};

// Registers on the first call and returns the stored type afterwards, because a type name can be
// registered only once in a process.
inline GType test_mode_type()
{
    // GLib keeps the pointer to this table instead of copying it, so the table must be static. The
    // values jump from 1 to 5, which separates a number from a position: "five" is 5, not 2, and 3
    // is no member. The null entry ends the list.
    static const GEnumValue values[] = {
        {0, "MODE_ONE", "one"}, {1, "MODE_TWO", "two"}, {5, "MODE_FIVE", "five"}, {0, nullptr, nullptr}};
    static const GType type = g_enum_register_static("KeldoTestMode", values);
    return type;
}

inline GType test_options_type()
{
    // Each value is one bit, so "a" and "b" together are 1 | 2 = 3. As with the enumeration, the
    // table must outlive the type and end in the null entry.
    static const GFlagsValue values[] = {{1, "OPTION_A", "a"}, {2, "OPTION_B", "b"}, {0, nullptr, nullptr}};
    static const GType type = g_flags_register_static("KeldoTestOptions", values);
    return type;
}

// GObject calls this with the value already converted to the property's type and checked against
// its spec, so a count of 11 for "small" does not arrive here. There is no case for prop_reading,
// since GObject refuses writes to a property without the writable flag.
inline void test_props_set(GObject* object, guint id, const GValue* value, GParamSpec* spec)
{
    auto* self = reinterpret_cast<Test_props*>(object);
    switch (id)
    {
    case prop_flag:
        self->flag = g_value_get_boolean(value);
        break;
    case prop_count:
        self->count = g_value_get_int(value);
        break;
    case prop_small:
        self->small = g_value_get_int(value);
        break;
    case prop_ucount:
        self->ucount = g_value_get_uint(value);
        break;
    case prop_big:
        self->big = g_value_get_int64(value);
        break;
    case prop_ubig:
        self->ubig = g_value_get_uint64(value);
        break;
    case prop_ratio:
        self->ratio = g_value_get_float(value);
        break;
    case prop_scale:
        self->scale = g_value_get_double(value);
        break;
    case prop_label:
        // The element owns its label, so the old copy goes before the new one is made. Both calls
        // accept null, which makes a null string clear the label.
        g_free(self->label);
        self->label = g_value_dup_string(value);
        break;
    case prop_mode:
        self->mode = g_value_get_enum(value);
        break;
    case prop_options:
        self->options = g_value_get_flags(value);
        break;
    case prop_filter:
        // Takes a reference of its own to the new caps and drops the one to the old; null just
        // clears the field. The cast is needed because the getter returns a const pointer while
        // the reference count has to change.
        gst_caps_replace(&self->filter, const_cast<GstCaps*>(gst_value_get_caps(value)));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        break;
    }
}

// The value arrives initialised to the property's type, so each setter must match the type of the
// spec. The label is copied and the caps are referenced, so the caller's value stays valid after
// the element changes.
inline void test_props_get(GObject* object, guint id, GValue* value, GParamSpec* spec)
{
    auto* self = reinterpret_cast<Test_props*>(object);
    switch (id)
    {
    case prop_flag:
        g_value_set_boolean(value, self->flag);
        break;
    case prop_count:
        g_value_set_int(value, self->count);
        break;
    case prop_small:
        g_value_set_int(value, self->small);
        break;
    case prop_ucount:
        g_value_set_uint(value, self->ucount);
        break;
    case prop_big:
        g_value_set_int64(value, self->big);
        break;
    case prop_ubig:
        g_value_set_uint64(value, self->ubig);
        break;
    case prop_ratio:
        g_value_set_float(value, self->ratio);
        break;
    case prop_scale:
        g_value_set_double(value, self->scale);
        break;
    case prop_label:
        g_value_set_string(value, self->label);
        break;
    case prop_mode:
        g_value_set_enum(value, self->mode);
        break;
    case prop_options:
        g_value_set_flags(value, self->options);
        break;
    case prop_filter:
        gst_value_set_caps(value, self->filter);
        break;
    case prop_reading:
        // No field stands behind this property: it reads 2.5 at any time, the same number as its
        // spec's default.
        g_value_set_double(value, 2.5);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        break;
    }
}

// Runs once, when the last reference is gone. It releases the two fields that own something and
// then hands on to the parent, without which GstElement's own resources would leak.
inline void test_props_finalize(GObject* object)
{
    auto* self = reinterpret_cast<Test_props*>(object);
    g_free(self->label);
    gst_caps_replace(&self->filter, nullptr);
    // The parent is looked up from the object's own class, which yields GstElement's class for an
    // object of exactly the type registered here.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

inline void test_props_class_init(gpointer klass, gpointer)
{
    // The accessors must be in place before the first property is installed, because GObject
    // rejects a writable property on a class without a setter and a readable one without a getter.
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = &test_props_set;
    object_class->get_property = &test_props_get;
    object_class->finalize = &test_props_finalize;
    // The static-strings flag makes GLib keep the pointers to name, nick and description, so these
    // must be literals or live as long.
    const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(object_class, prop_flag,
                                    g_param_spec_boolean("flag", "Flag", "A boolean.", FALSE, rw));
    g_object_class_install_property(object_class, prop_count,
                                    g_param_spec_int("count", "Count", "An int.", G_MININT, G_MAXINT, 0, rw));
    // The only writable number with a narrow range and a non-zero default, so 5 is also set in
    // test_props_init.
    g_object_class_install_property(object_class, prop_small,
                                    g_param_spec_int("small", "Small", "An int of 0 to 10.", 0, 10, 5, rw));
    g_object_class_install_property(
        object_class, prop_ucount,
        g_param_spec_uint("ucount", "Ucount", "An unsigned.", 0, G_MAXUINT, 0, rw));
    g_object_class_install_property(
        object_class, prop_big,
        g_param_spec_int64("big", "Big", "A 64-bit int.", G_MININT64, G_MAXINT64, 0, rw));
    g_object_class_install_property(
        object_class, prop_ubig,
        g_param_spec_uint64("ubig", "Ubig", "A 64-bit unsigned.", 0, G_MAXUINT64, 0, rw));
    // Infinite bounds let the infinities themselves pass the range check, which the largest finite
    // float as a bound would not.
    g_object_class_install_property(
        object_class, prop_ratio,
        g_param_spec_float("ratio", "Ratio", "A float.", -INFINITY, INFINITY, 0.0f, rw));
    g_object_class_install_property(
        object_class, prop_scale,
        g_param_spec_double("scale", "Scale", "A double.", -INFINITY, INFINITY, 0.5, rw));
    g_object_class_install_property(object_class, prop_label,
                                    g_param_spec_string("label", "Label", "A string.", nullptr, rw));
    // The default must be a member of the enumeration; 0 is "one".
    g_object_class_install_property(
        object_class, prop_mode,
        g_param_spec_enum("mode", "Mode", "An enumeration.", test_mode_type(), 0, rw));
    g_object_class_install_property(
        object_class, prop_options,
        g_param_spec_flags("options", "Options", "Flags.", test_options_type(), 0, rw));
    g_object_class_install_property(object_class, prop_filter,
                                    g_param_spec_boxed("filter", "Filter", "Caps.", GST_TYPE_CAPS, rw));
    g_object_class_install_property(
        object_class, prop_reading,
        g_param_spec_double("reading", "Reading", "A read-only double.", 0.0, 10.0, 2.5,
                            static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Keldo property test element", "Testing",
                                          "One property of every kind.", "Keldo");
}

// The specs lack the construct flag, so GObject does not apply their defaults to a new instance.
// The two that differ from zero are set here and must be kept equal to those in
// test_props_class_init.
inline void test_props_init(GTypeInstance* instance, gpointer)
{
    auto* self = reinterpret_cast<Test_props*>(instance);
    self->scale = 0.5;
    self->small = 5;
}

inline GType test_props_type()
{
    static const GType type = g_type_register_static_simple(
        GST_TYPE_ELEMENT, "KeldoTestProps", sizeof(Test_props_class), &test_props_class_init,
        sizeof(Test_props), &test_props_init, static_cast<GTypeFlags>(0));
    return type;
}

// The plugin's init function: GStreamer calls it during the static registration, and its result
// decides whether that succeeds. Rank none keeps the element out of automatic plugging.
inline gboolean register_test_plugin_features(GstPlugin* plugin)
{
    return gst_element_register(plugin, "keldotestprops", GST_RANK_NONE, test_props_type());
}

// GStreamer initialised, the static plugin registered once.
inline void register_test_plugin()
{
    gst_init_once();
    // The static local limits the registration to the first call, however many tests ask for it.
    static const bool registered = gst_plugin_register_static(
        GST_VERSION_MAJOR, GST_VERSION_MINOR, "keldotest", "Elements for Keldo's tests.",
        &register_test_plugin_features, "1.0", "LGPL", "keldo", "keldo", "https://keldo.invalid");
    (void)registered;
}

// A new element of the test type; the caller releases it.
inline GstElement* make_test_element()
{
    // Must come first: the test type derives from GstElement and has a caps property, which need
    // an initialised GStreamer.
    register_test_plugin();
    // A new GStreamer object starts with a floating reference. Sinking it turns that into an
    // ordinary one, which the caller owns and gives back with gst_object_unref.
    return GST_ELEMENT(gst_object_ref_sink(g_object_new(test_props_type(), nullptr)));
}

} // namespace keldo::test
