// Configured texts to element property values: the conversion by value type
// with its error texts, the application of configured values, the readings
// of enumerations and the allowed-value lists.
#include "keldo/exception.h"
#include "keldo/ext/gst/core/properties/property_transform.h"

#include "test_element.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
namespace props = keldo::ext::gst::core::properties;
using keldo::test::make_test_element;

// Owns one test element and drops its reference at the end; copying is ruled out because two
// owners would drop it twice.
struct Element
{
    Element() : element(make_test_element()) {}
    ~Element() { gst_object_unref(element); }
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    GObject* object() const { return G_OBJECT(element); }

    // Unlike text(), this does not read the element: the record carries the specification, and its
    // value says nothing about what the element holds now.
    props::Property_record record(const std::string& name) const
    {
        return props::Property_record(
            g_object_class_find_property(G_OBJECT_GET_CLASS(element), name.c_str()));
    }

    // The property's current value in its text form.
    std::string text(const std::string& name) const
    {
        props::Property_record current = record(name);
        current.read_from(object());
        return props::text_form(props::Typed_view::of_record(current)).value_or("(no text)");
    }

    GstElement* element;
};

// One conversion: the value before it, the configured text, and the value and error expected after
// it.
struct Transform_case
{
    std::string property;
    std::string before; // set first through the conversion itself, when not empty
    std::string text;
    std::string after;
    std::string error; // empty: nothing reported
};

// The text reported for a number that does not parse, with the property and the offending text
// unchanged, blanks included.
std::string bad_cast(const std::string& name, const std::string& text)
{
    return "Property_transform bad lexical cast: (" + name + "," + text + ")";
}

// Covers the two ways a text can fail: with an error text and the old value kept, or silently.
// Silent cases are values GLib refuses and caps that do not parse; an enumeration takes the nick
// five but reports the name MODE_FIVE.
TEST(Property_transform, converts_by_value_type_and_reports_what_does_not_convert)
{
    // Only the exact text True is true; other texts set False without an error. Those rows start
    // from True, because False is the default and would look the same as no change. A number must
    // use up the whole text, so a leading blank, a hexadecimal prefix or trailing letters leave
    // the value alone and report a bad cast. The limits are those of the value type: 2147483648 is
    // one too many for count, while -1 wraps to 2^32 - 1 in ucount and to 2^64 - 1 in ubig. The
    // type number in the last text is assigned at run time, so it is asked for.
    const std::vector<Transform_case> cases = {
        {"flag", "", "True", "True", ""},
        {"flag", "True", "true", "False", ""},
        {"flag", "True", "TRUE", "False", ""},
        {"flag", "True", "1", "False", ""},
        {"flag", "True", "yes", "False", ""},
        {"flag", "True", " True", "False", ""},
        {"count", "", "42", "42", ""},
        {"count", "", "+42", "42", ""},
        {"count", "", "-2147483648", "-2147483648", ""},
        {"count", "", "2147483648", "0", bad_cast("count", "2147483648")},
        {"count", "", "12abc", "0", bad_cast("count", "12abc")},
        {"count", "", "0x10", "0", bad_cast("count", "0x10")},
        {"count", "", " 7", "0", bad_cast("count", " 7")},
        {"count", "", "", "0", bad_cast("count", "")},
        {"ucount", "", "-1", "4294967295", ""},
        {"ucount", "", "4294967296", "0", bad_cast("ucount", "4294967296")},
        {"big", "", "-9223372036854775808", "-9223372036854775808", ""},
        {"ubig", "", "-1", "18446744073709551615", ""},
        {"ratio", "", "-inf", "-inf", ""},
        // Parsed, but GLib's validation refuses NaN for every float range.
        {"ratio", "", "NAN", "0.000000", ""},
        {"ratio", "", "1.5e3", "1500.000000", ""},
        {"ratio", "", "1.5e", "0.000000", bad_cast("ratio", "1.5e")},
        {"ratio", "", "1.5E+", "0.000000", bad_cast("ratio", "1.5E+")},
        {"scale", "", "0.25", "0.250000", ""},
        {"scale", "", "Infinity", "inf", ""},
        {"label", "", "a b", "a b", ""},
        {"mode", "", "five", "five", ""},
        {"mode", "", "MODE_FIVE", "one", "Property_transform: mode transform error."},
        {"filter", "", "video/x-raw,width=640", "video/x-raw, width=(int)640", ""},
        {"filter", "video/x-raw", "not caps at all!", "video/x-raw", ""},
        {"options", "", "a", "(no text)",
         "Property_transform: type [" +
             std::to_string(static_cast<unsigned long>(keldo::test::test_options_type())) +
             "] of options not yet implemeneted"},
    };
    for (const Transform_case& c : cases)
    {
        Element element;
        std::vector<std::string> errors;
        if (!c.before.empty())
            props::Property_transform::apply(element.object(), element.record(c.property), c.before, errors);
        // Drops what the preparing conversion may have reported, so the comparison concerns the
        // second one alone.
        errors.clear();
        props::Property_transform::apply(element.object(), element.record(c.property), c.text, errors);
        EXPECT_EQ(element.text(c.property), c.after) << c.property << " " << c.text;
        EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>() : std::vector<std::string>{c.error})
            << c.property << " " << c.text;
    }
}

TEST(Property_transform, the_range_of_the_specification_is_glibs_to_keep)
{
    // The result says that the text was parsed, not that the element took the value: 11 gives true
    // and no error although small stays at 5.
    Element element;
    std::vector<std::string> errors;
    // "small" takes 0 to 10: GLib refuses 11 and the element keeps 5.
    EXPECT_TRUE(props::transform_number<std::int32_t>(element.object(), "small", "11", errors));
    EXPECT_EQ(element.text("small"), "5");
    EXPECT_TRUE(props::transform_number<std::int32_t>(element.object(), "small", "9", errors));
    EXPECT_EQ(element.text("small"), "9");
    EXPECT_TRUE(errors.empty());
}

TEST(Apply_configured_value, skips_missing_empty_and_unset_texts)
{
    // The map goes from property name to a list of texts, of which the first is used: 12 and 13
    // give 12. A missing entry, an empty list, an empty text and the unset text leave the default
    // 0. Names are compared with case, so Count does not reach count.
    const std::vector<std::pair<keldo::cmp::Property_id_to_value_map, std::string>> cases = {
        {{}, "0"},
        {{{"count", {{}, {}}}}, "0"},
        {{{"count", {{""}, {}}}}, "0"},
        {{{"count", {{"-- auto --"}, {}}}}, "0"},
        {{{"count", {{"12", "13"}, {}}}}, "12"},
        {{{"Count", {{"12"}, {}}}}, "0"},
    };
    for (const auto& [configured, expected] : cases)
    {
        Element element;
        std::vector<std::string> errors;
        // None of the skipped forms counts as an error, so the vector stays empty in these cases.
        props::apply_configured_value(element.object(), element.record("count"), configured, errors);
        EXPECT_EQ(element.text("count"), expected);
        EXPECT_TRUE(errors.empty());
    }
    // A read-only property is left alone, also with a text.
    Element element;
    std::vector<std::string> errors;
    props::apply_configured_value(element.object(), element.record("reading"), {{"reading", {{"7"}, {}}}},
                                  errors);
    EXPECT_EQ(element.text("reading"), "2.500000");
}

TEST(Read_enumeration, lists_the_entries_in_order_and_finds_the_current_one)
{
    Element element;
    props::Property_record record = element.record("mode");
    // Changes the value in the record and leaves the element alone; the reading below works on the
    // record.
    g_value_set_enum(record.value(), 5);
    props::Enumeration_reading reading = props::read_enumeration(props::Typed_view::of_record(record));
    ASSERT_TRUE(reading.present);
    ASSERT_EQ(reading.entries.size(), 3u);
    // The entries keep the order of the enumeration type, with five last, unlike the allowed-value
    // lists, which are sorted by text.
    EXPECT_EQ(reading.entries[2].value, 5);
    EXPECT_EQ(reading.entries[2].nick, "five");
    EXPECT_EQ(reading.entries[2].name, "MODE_FIVE");
    EXPECT_EQ(reading.current, 5);

    // GLib stores a number that no entry has without complaint. The reading then leaves current
    // empty instead of choosing a neighbouring entry.
    g_value_set_enum(record.value(), 3);
    EXPECT_FALSE(props::read_enumeration(props::Typed_view::of_record(record)).current.has_value());
    // present tells a property that is not an enumeration from an enumeration whose current value
    // is unknown.
    EXPECT_FALSE(props::read_enumeration(props::Typed_view::of_record(element.record("count"))).present);
}

TEST(Read_string, reads_an_unset_string_as_empty)
{
    Element element;
    // An unset GLib string is a null pointer. The reading turns it into empty text with present
    // set, so that it differs from count, which holds no string at all.
    const props::String_reading unset =
        props::read_string(props::Typed_view::of_record(element.record("label")));
    EXPECT_TRUE(unset.present);
    EXPECT_EQ(unset.text, "");
    EXPECT_FALSE(props::read_string(props::Typed_view::of_record(element.record("count"))).present);
}

TEST(Make_value_list, orders_the_texts_byte_wise_and_refuses_an_empty_map)
{
    // The keys of the map become the entries, and value, name and description all repeat the key;
    // x, y and z do not appear. Byte order puts the capital A (65) before a (97) and b (98),
    // whatever the locale.
    const keldo::cmp::Property_value_list list = props::make_value_list({{"b", "x"}, {"A", "y"}, {"a", "z"}});
    std::vector<std::string> values;
    for (const auto& entry : list.entries())
    {
        values.push_back(std::get<std::string>(entry.value));
        EXPECT_EQ(entry.name.str(), values.back());
        EXPECT_EQ(entry.description.str(), values.back());
    }
    EXPECT_EQ(values, (std::vector<std::string>{"A", "a", "b"}));
    // A list without entries would allow no value at all, so callers have to check for an empty
    // map first or handle the exception.
    EXPECT_THROW(props::make_value_list({}), keldo::cmp::Bad_property_value_list);
}

} // namespace
