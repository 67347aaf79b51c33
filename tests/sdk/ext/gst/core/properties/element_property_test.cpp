// The element property model: value kinds and their text forms as component
// properties, and the element property map that RPC texts and sensors write
// through and replies read from.
#include "keldo/ext/gst/core/properties/element_property_map.h"
#include "keldo/ext/gst/core/properties/property_transform.h"

#include "test_element.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace
{
namespace props = keldo::ext::gst::core::properties;
namespace pbs = keldo::pb::container::v1::sensors;

// A test element together with a property map that has an entry for each of its properties. Tests
// make a new one per case, so a value set by one case cannot hide the failure of the next.
struct Element
{
    Element() : element(keldo::test::make_test_element())
    {
        guint count = 0;
        GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
        map.attach(G_OBJECT(element));
        for (guint i = 0; i < count; ++i)
            map.add_entry(props::Typed_view::of_record(props::Property_record(specs[i])));
        // Frees the array alone. The specifications in it belong to the element's class and stay
        // valid for the records made from them.
        g_free(specs);
    }
    ~Element() { gst_object_unref(element); }
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // Makes a new record and reads the element into it, so a later call sees values set in
    // between. The name must exist on the element, since the lookup yields null for an unknown
    // one.
    props::Property_record record(const std::string& name) const
    {
        props::Property_record current(
            g_object_class_find_property(G_OBJECT_GET_CLASS(element), name.c_str()));
        current.read_from(G_OBJECT(element));
        return current;
    }
    std::string text(const std::string& name) const
    {
        // The fallback makes a kind without a text form comparable like the others.
        return props::text_form(props::Typed_view::of_record(record(name))).value_or("(no text)");
    }
    void set(const std::string& name, const std::string& text)
    {
        std::vector<std::string> errors;
        props::Property_transform::apply(G_OBJECT(element), record(name), text, errors);
        // A failed assertion here leaves set() but not the calling test, which goes on and then
        // fails on the value as well.
        ASSERT_TRUE(errors.empty()) << errors.front();
    }

    GstElement* element;
    props::Element_property_map map;
};

TEST(Value_kind, classifies_by_value_type_then_by_specification)
{
    Element element;
    // The name of a property plays no part. options holds flags and parent an object, and neither
    // has a kind of its own, so both count as other; filter is recognised by its caps type.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"flag", props::value_kind::boolean},     {"count", props::value_kind::int32},
        {"ucount", props::value_kind::uint32},    {"big", props::value_kind::int64},
        {"ubig", props::value_kind::uint64},      {"ratio", props::value_kind::float32},
        {"scale", props::value_kind::float64},    {"label", props::value_kind::string},
        {"mode", props::value_kind::enumeration}, {"options", props::value_kind::other},
        {"filter", props::value_kind::caps},      {"parent", props::value_kind::other},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(props::Typed_view::of_record(element.record(name)).kind(), kind) << name;

    // A field is a bare value with a name and no property specification behind it, so its kind has
    // to come from the value's type. A range has a kind but no single text, hence the empty
    // optional below.
    GValue range = G_VALUE_INIT;
    g_value_init(&range, GST_TYPE_INT_RANGE);
    gst_value_set_int_range(&range, 1, 5);
    EXPECT_EQ(props::Typed_view::of_field("width", &range).kind(), props::value_kind::int_range);
    EXPECT_FALSE(props::text_form(props::Typed_view::of_field("width", &range)).has_value());
    g_value_unset(&range);
}

TEST(Text_form, shows_each_kind_as_a_component_property_shows_it)
{
    Element element;
    element.set("flag", "True");
    element.set("count", "-12");
    element.set("ubig", "18446744073709551615");
    element.set("mode", "two");
    element.set("filter", "video/x-raw,width=640");
    // scale, ratio and label are not set above and show the element's defaults: floating-point
    // numbers with six decimals and an unset string as empty text. The caps come back in
    // GStreamer's own spelling, with a blank after the comma and the type added, not as they were
    // written.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"flag", "True"},
        {"count", "-12"},
        {"ubig", "18446744073709551615"},
        {"scale", "0.500000"},
        {"ratio", "0.000000"},
        {"label", ""},
        {"mode", "two"},
        {"filter", "video/x-raw, width=(int)640"},
        {"options", "(no text)"},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(element.text(name), text) << name;
    // A current-value text stands in for the value.
    EXPECT_EQ(props::text_form(props::Typed_view::of_record(element.record("count"), props::unset_text)),
              props::unset_text);
}

// The allowed values of the property that add_text_property made.
std::vector<std::string> allowed_values(const keldo::cmp::Property& property)
{
    std::vector<std::string> values;
    if (property.valid_values())
        for (const auto& entry : property.valid_values()->entries())
            values.push_back(std::get<std::string>(entry.value));
    return values;
}

TEST(Add_text_property, lists_booleans_and_enumerations_with_their_allowed_texts_and_leaves_out_the_rest)
{
    Element element;
    keldo::cmp::Simple_property_container container;
    for (const char* name : {"flag", "mode", "scale", "options", "filter"})
        props::add_text_property(container, props::Typed_view::of_record(element.record(name)));
    // options has no text form and is left out. The others keep the order in which they were
    // added.
    EXPECT_EQ(container.get_property_ids(), (std::vector<std::string>{"flag", "mode", "scale", "filter"}));

    const auto flag = container.get_property("flag");
    EXPECT_EQ(std::get<std::string>(flag->get_value()), "False");
    EXPECT_EQ(flag->display_name().str(), "flag");
    EXPECT_EQ(flag->description().str(), "A boolean.");
    // A boolean offers the unset text even while its current value is False. The enumeration below
    // offers it only when it is the current value.
    EXPECT_EQ(allowed_values(*flag), (std::vector<std::string>{"-- auto --", "False", "True"}));
    // Sorted by text, not by the numbers behind the entries: five comes first although its value
    // is the largest.
    EXPECT_EQ(allowed_values(*container.get_property("mode")),
              (std::vector<std::string>{"five", "one", "two"}));
    EXPECT_EQ(std::get<std::string>(container.get_property("scale")->get_value()), "0.500000");
    EXPECT_TRUE(allowed_values(*container.get_property("scale")).empty());

    // The unset text as current value joins the enumeration's values.
    keldo::cmp::Simple_property_container offered;
    props::add_text_property(offered,
                             props::Typed_view::of_record(element.record("mode"), props::unset_text));
    EXPECT_EQ(std::get<std::string>(offered.get_property("mode")->get_value()), "-- auto --");
    EXPECT_EQ(allowed_values(*offered.get_property("mode")),
              (std::vector<std::string>{"-- auto --", "five", "one", "two"}));
}

// One text sent to one property, and the property's text form afterwards.
struct Text_case
{
    std::string property;
    std::string text;
    std::string after; // "throws": the parse fails
};

TEST(Element_property_map, parses_rpc_texts_by_kind_and_sets_them_as_sensors_would)
{
    // A boolean is parsed as a number here, so 1 gives True, -3 gives False, and the word True
    // does not parse. An unsigned parse accepts a minus sign and wraps: -1 becomes 4294967295,
    // which is 2^32 - 1. ubig shows the same number and not 2^64 - 1, because its text is parsed
    // with 32 bits before it is widened. The rows for scale and mode end on the defaults: doubles
    // and enumerations do not take a text on this path.
    const std::vector<Text_case> cases = {
        {"flag", "1", "True"},
        {"flag", "0", "False"},
        {"flag", "-3", "False"},
        {"flag", "True", "throws"},
        {"ucount", "-1", "4294967295"},
        {"ucount", "+5", "5"},
        {"ubig", "-1", "4294967295"},
        {"count", "-5", "-5"},
        {"count", "2147483648", "throws"},
        {"big", "-7", "-7"},
        {"ratio", "-inf", "-inf"},
        {"ratio", "NAN", "0.000000"},
        {"ratio", "1.5e3", "1500.000000"},
        {"ratio", "1.5e", "throws"},
        {"label", "x y", "x y"},
        {"scale", "2", "0.500000"},
        {"mode", "two", "one"},
        {"nothing", "1", "(none)"},
    };
    // "NAN" parses, but GLib's validation refuses NaN for a float range.
    for (const Text_case& c : cases)
    {
        Element element;
        if (c.after == "throws")
        {
            // The exception leaves set_from_text, so a caller that passes on outside texts has to
            // expect it.
            EXPECT_THROW(element.map.set_from_text(c.property, c.text), boost::bad_lexical_cast)
                << c.property;
            continue;
        }
        element.map.set_from_text(c.property, c.text);
        // The element has no such property to read back, so this row checks just that the call
        // returns quietly.
        if (c.property != "nothing")
        {
            EXPECT_EQ(element.text(c.property), c.after) << c.property << " " << c.text;
        }
    }
}

// Sets name and type but no value. The row's fill adds the values, which lets a row leave them out
// or add two.
pbs::Sensor sensor(const std::string& name, pbs::Sensor::DataType type)
{
    pbs::Sensor made;
    made.set_name(name);
    made.set_data(type);
    return made;
}

TEST(Element_property_map, sets_a_sensor_only_when_its_type_fits_the_property)
{
    using S = pbs::Sensor;
    // The declared type decides, not whether the number would fit: 9 as INTEGER leaves ucount at
    // 0, and 0.25 as FLOAT leaves the double scale at 0.5. A LONG is taken for the 32-bit count if
    // its value fits, so 7 is set and 2^40 is not. Of several values the first counts, giving 5
    // and not 9. A boolean takes the word true in any case, or an integer. A refused sensor shows
    // as the default, without an exception or an error text.
    const struct
    {
        const char* property;
        S::DataType type;
        std::function<void(S&)> fill;
        const char* after;
    } cases[] = {
        {"flag", S::STRING, [](S& s) { s.add_strvalue("TrUe"); }, "True"},
        {"flag", S::STRING, [](S& s) { s.add_strvalue("yes"); }, "False"},
        {"flag", S::INTEGER, [](S& s) { s.add_intvalue(1); }, "True"},
        {"flag", S::FLOAT, [](S& s) { s.add_floatvalue(1.0f); }, "False"},
        {"count", S::INTEGER,
         [](S& s)
         {
             s.add_intvalue(5);
             s.add_intvalue(9);
         },
         "5"},
        {"count", S::LONG, [](S& s) { s.add_longvalue(7); }, "7"},
        {"count", S::LONG, [](S& s) { s.add_longvalue(std::int64_t(1) << 40); }, "0"},
        {"count", S::STRING, [](S& s) { s.add_strvalue("3"); }, "0"},
        {"count", S::INTEGER, [](S&) {}, "0"}, // no value
        {"ucount", S::UNSIGNED_INTEGER, [](S& s) { s.add_unsignedintvalue(9); }, "9"},
        {"ucount", S::INTEGER, [](S& s) { s.add_intvalue(9); }, "0"},
        {"ubig", S::UNSIGNED_LONG, [](S& s) { s.add_unsignedlongvalue(std::uint64_t(1) << 40); },
         "1099511627776"},
        {"scale", S::DOUBLE, [](S& s) { s.add_doublevalue(0.25); }, "0.250000"},
        {"scale", S::FLOAT, [](S& s) { s.add_floatvalue(0.25f); }, "0.500000"},
        {"ratio", S::FLOAT, [](S& s) { s.add_floatvalue(0.75f); }, "0.750000"},
        {"label", S::STRING, [](S& s) { s.add_strvalue("x"); }, "x"},
        {"label", S::INTEGER, [](S& s) { s.add_intvalue(1); }, ""},
    };
    for (const auto& c : cases)
    {
        S made = sensor(c.property, c.type);
        c.fill(made);
        // A new element per row, since a refusal can be seen only against an untouched default.
        Element element;
        element.map.set_from_sensor(made);
        EXPECT_EQ(element.text(c.property), c.after) << made.ShortDebugString();
    }
}

TEST(Element_property_map, replies_with_a_sensor_for_double_properties_only)
{
    Element element;
    keldo::pb::container::v1::BaseType reply;
    // Four names give two sensors: count is an integer and nothing is not a property, so both pass
    // without an entry. scale and reading follow in the order of the calls.
    for (const char* name : {"scale", "count", "nothing", "reading"})
        element.map.read_into_reply(name, reply);
    ASSERT_EQ(reply.sensors_size(), 2);
    const pbs::Sensor& scale = reply.sensors(0);
    EXPECT_EQ(scale.name(), "scale");
    EXPECT_EQ(scale.units().unitvalue(), keldo::pb::container::v1::units::Unit::Unknown);
    EXPECT_EQ(scale.structure(), pbs::Sensor::SCALAR);
    EXPECT_EQ(scale.data(), pbs::Sensor::DOUBLE);
    ASSERT_EQ(scale.doublevalue_size(), 1);
    // Exact comparison is fine, since 0.5 and 2.5 have exact binary forms.
    EXPECT_EQ(scale.doublevalue(0), 0.5);
    ASSERT_EQ(scale.dimension_size(), 1);
    EXPECT_EQ(scale.dimension(0), 1);
    EXPECT_EQ(reply.sensors(1).doublevalue(0), 2.5);

    // Without an element (before a hand-over) nothing is set and nothing answers.
    props::Element_property_map empty;
    keldo::pb::container::v1::BaseType none;
    empty.read_into_reply("scale", none);
    EXPECT_EQ(none.sensors_size(), 0);
}

} // namespace
