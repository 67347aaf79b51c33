/*
 * Exercises Property from outside: construction from a type, a value list or a single value, then
 * changes to its values and attributes, and the events these raise. Several tests attach an
 * Observer to a fresh property, change it, and compare the stored values with the events recorded.
 * The Observer has to be connected before the change under test, as it sees nothing raised
 * earlier. Expected numbers are spelled as std::int32_t because Property_value is a variant and
 * two values are equal just when they hold the same alternative. The closing test covers
 * first_stored_text, a lookup in a map of stored texts that needs no Property.
 */
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <cmath>

#include <stdexcept>

namespace keldo::cmp
{
namespace
{

using Values = std::vector<Property_value>;

// Builds the std::string explicitly so that the variant holds its string alternative. A bare const
// char* can also convert to bool, which is another alternative of Property_value.
Property_value text(const char* s)
{
    return std::string(s);
}

// Offers "red" and "green". The tests use "blue" as the value that this list does not hold.
Property_value_list colours()
{
    Property_value_list list;
    list.add(text("red"), "Red", "");
    list.add(text("green"), "Green", "");
    return list;
}

// Passes the value type explicitly, so a collection can start with no values at all and still be
// an Int property. The display name is "Count" for each property made here.
std::unique_ptr<Property> int_property(std::int32_t collection_flag, Values values,
                                       Property_value_range range = Property_value_range())
{
    return std::make_unique<Property>("Count", "How many.", collection_flag, property_value_type::Int,
                                      std::move(range), Property_dependencies{}, Property_attributes{},
                                      std::move(values), Property_attributes{});
}

// Counts the change events and reads the property from inside the slot, which
// would deadlock if the event came while the lock is held.
struct Observer
{
    // The slot captures this and a reference to the property. The observer must therefore stay at
    // its address while connected, and the property must still be alive whenever the slot runs.
    explicit Observer(Property& p)
    {
        connection = p.subject_signal().connect(
            [this, &p](const Simple_subject_change_event& e)
            {
                events.push_back(e);
                seen_values = p.get_values();
            });
    }
    std::vector<Simple_subject_change_event> events;
    Values seen_values;
    // Declared last so that it is destroyed first: the slot is disconnected before the two vectors
    // it writes to go away.
    boost::signals2::scoped_connection connection;
};

TEST(Property_construction, from_a_value_list)
{
    const Property p("Colour", "The colour.", Property::single, colours(), {"other"}, {{"k", {"v"}}},
                     {text("green")}, {{"unit", {}}});
    // No type is passed to this constructor; String is taken from the first entry of the list.
    EXPECT_EQ(p.value_type(), property_value_type::String);
    EXPECT_EQ(p.display_name().str(), "Colour");
    EXPECT_EQ(p.description().str(), "The colour.");
    ASSERT_NE(p.valid_values(), nullptr);
    EXPECT_EQ(p.valid_values()->size(), 2u);
    EXPECT_EQ(p.validators().size(), 1u);
    // The property was given a list and no range, so its range has no type and the single
    // validator stands for the list.
    EXPECT_FALSE(p.range().type());
    EXPECT_EQ(p.dependencies().count("other"), 1u);
    EXPECT_EQ(p.get_value(), text("green"));
    // The attributes of the value are kept apart from those of the property, which were given as
    // "k" further up.
    EXPECT_EQ(p.get_value_attributes().count("unit"), 1u);
    EXPECT_FALSE(p.is_secret());
}

TEST(Property_construction, refusals)
{
    try
    {
        Property("Colour", "", text("blue"), colours(), {}, {}, {}, Property::single);
        FAIL() << "no exception";
    }
    catch (const Bad_property_value& e)
    {
        EXPECT_STREQ(e.what(), "keldo::cmp: The value of property 'Colour' is not valid.");
    }
    // An empty list has no first entry to take the type from.
    EXPECT_THROW(Property("Colour", "", Property::single, Property_value_list(), Property_dependencies{},
                          Property_attributes{}, Values{}, Property_attributes{}),
                 Bad_property_value_list);
    // The number 1 lies between 0.0 and 1.0, yet the range is refused: its bounds are doubles and
    // the property holds ints.
    EXPECT_THROW(
        int_property(Property::single, {std::int32_t{1}}, Property_value_range(0.0, 1.0, std::nullopt)),
        Bad_property_value_type);
}

TEST(Property_construction, the_range_is_applied_to_the_initial_values)
{
    // Steps are counted from the minimum and rounded to the nearest. -5 is raised to 0; 10 / 3 is
    // about 3.33, so 3 steps give 9; 5 / 3 is about 1.67, so 2 steps give 6.
    const auto p = int_property(Property::collection, {std::int32_t{-5}, std::int32_t{10}, std::int32_t{5}},
                                Property_value_range(std::int32_t{0}, std::int32_t{10}, std::int32_t{3}));
    EXPECT_EQ(p->get_values(), (Values{std::int32_t{0}, std::int32_t{9}, std::int32_t{6}}));
    EXPECT_EQ(p->validators().size(), 1u);
    EXPECT_EQ(p->valid_values(), nullptr);
}

TEST(Property_construction, single_value_forms)
{
    // The type follows from the initial value, a double, and 2.5 is cut down to the maximum 2.0
    // instead of being refused.
    const Property ranged("Gain", "", 2.5, Property_value_range(0.0, 2.0, std::nullopt), {}, {}, {},
                          Property::single);
    EXPECT_EQ(ranged.value_type(), property_value_type::Double);
    EXPECT_EQ(ranged.get_values(), (Values{2.0}));
    const Property listed("Colour", "", text("red"), colours(), {}, {}, {}, Property::collection);
    EXPECT_TRUE(listed.is_collection());
    EXPECT_EQ(listed.get_values(), (Values{text("red")}));
}

TEST(Property_construction, a_secret_property_always_carries_the_secret_attribute)
{
    // The caller passes just "behavior". The constructor adds "secret" with an empty list of texts
    // and leaves the given attribute in place.
    const Property plain("Password", "", keldo::auth::Secret("pw"), Property_value_range(), {},
                         {{"behavior", {"read_write"}}}, {}, Property::single);
    EXPECT_TRUE(plain.is_secret());
    EXPECT_EQ(plain.attributes().at("secret"), std::vector<std::string>{});
    EXPECT_EQ(plain.attributes().at("behavior"), std::vector<std::string>{"read_write"});

    // The same holds when the secret comes with a list of valid values.
    Property_value_list secrets;
    secrets.add(keldo::auth::Secret("a"), "A", "");
    const Property listed("Key", "", keldo::auth::Secret("a"), std::move(secrets), {}, {}, {},
                          Property::single);
    EXPECT_TRUE(listed.is_secret());
}

TEST(Property_set_value, grows_a_collection_with_false_entries)
{
    auto p = int_property(Property::collection, {std::int32_t{7}});
    Observer observer(*p);
    // Index 2 lies past the end of a one-entry collection. Entry 1 is filled with a default
    // Property_value, which is the Bool false, so a reader of an Int collection can meet an entry
    // that is not an int.
    p->set_value(std::int32_t{9}, 2);
    EXPECT_EQ(p->get_values(), (Values{std::int32_t{7}, false, std::int32_t{9}}));
    // Growing and storing together raise a single event.
    ASSERT_EQ(observer.events.size(), 1u);
    EXPECT_EQ(observer.events[0], Simple_subject_change_event::Changed);
    // The slot read the property during the event and already saw the final values, so the event
    // comes after the change is stored.
    EXPECT_EQ(observer.seen_values, p->get_values());
}

TEST(Property_set_value, refusals_change_nothing_and_raise_nothing)
{
    auto p = int_property(Property::single, {std::int32_t{7}});
    Observer observer(*p);
    // A single property has index 0 alone and takes exactly one value, so index 1, no values and
    // two values are errors of the property's type. A text in an Int property is an error of the
    // value.
    EXPECT_THROW(p->set_value(std::int32_t{1}, 1), Bad_property_type);
    EXPECT_THROW(p->set_value(text("7")), Bad_property_value);
    EXPECT_THROW(p->set_values({}), Bad_property_type);
    EXPECT_THROW(p->set_values({std::int32_t{1}, std::int32_t{2}}), Bad_property_type);
    EXPECT_THROW(p->set_values({text("x")}), Bad_property_value);
    EXPECT_EQ(p->get_values(), (Values{std::int32_t{7}}));
    EXPECT_TRUE(observer.events.empty());

    Property listed("Colour", "", text("red"), colours(), {}, {}, {}, Property::collection);
    // "green" alone would be accepted. One bad value refuses the whole set, and "red" stays.
    EXPECT_THROW(listed.set_values({text("green"), text("blue")}), Bad_property_value);
    EXPECT_EQ(listed.get_values(), (Values{text("red")}));
}

TEST(Property_set_value, the_range_is_applied_before_storing)
{
    auto p = int_property(Property::collection, {},
                          Property_value_range(std::int32_t{0}, std::int32_t{10}, std::int32_t{3}));
    // Without an index the value goes to the first entry, which the empty collection gains here. 4
    // / 3 rounds to 1 step, hence 3.
    p->set_value(std::int32_t{4});
    EXPECT_EQ(p->get_value(), Property_value(std::int32_t{3}));
    p->set_values({std::int32_t{11}, std::int32_t{-1}});
    EXPECT_EQ(p->get_values(), (Values{std::int32_t{9}, std::int32_t{0}}));
}

// Comparisons with NaN are false, so a plain test against minimum and maximum would let it
// through; the range has to refuse it explicitly.
TEST(Property_set_value, a_double_range_refuses_nan_which_passes_every_bound)
{
    const double nan = std::nan("");
    const Property_value_range range(Property_value(0.0), Property_value(10.0), std::nullopt);
    const auto gain = [&](Values values, Property_value_range with)
    {
        return Property("Gain", "", Property::collection, property_value_type::Double, std::move(with),
                        Property_dependencies{}, Property_attributes{}, std::move(values), Property_attributes{});
    };
    Property p = gain({1.0}, range);
    Observer observer(p);
    EXPECT_THROW(p.set_value(nan), Bad_property_value);
    EXPECT_THROW(p.set_values({2.0, nan}), Bad_property_value);
    EXPECT_EQ(p.get_values(), (Values{1.0}));
    EXPECT_TRUE(observer.events.empty());
    // That the call throws is asserted above; this block is about the text, which names the
    // property.
    try
    {
        p.set_value(nan);
    }
    catch (const Bad_property_value& e)
    {
        EXPECT_STREQ(e.what(), "keldo::cmp: The value of property 'Gain' is not valid.");
    }
    EXPECT_THROW(gain({nan}, range), Bad_property_value);
    // apply changes its argument in place, so it needs a named variable.
    Property_value bare(nan);
    EXPECT_THROW(range.apply(bare), Bad_property_value);
    // Without a range a double keeps what it is given.
    Property free = gain({1.0}, Property_value_range());
    free.set_value(nan);
    // NaN is not equal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(std::get<double>(free.get_value())));
}

TEST(Property_set_values, a_collection_may_become_empty)
{
    auto p = int_property(Property::collection, {std::int32_t{1}});
    Observer observer(*p);
    p->set_values({});
    EXPECT_EQ(p->value_count(), 0u);
    // value_count is 0, so there is no first entry for get_value to return.
    EXPECT_THROW(p->get_value(), std::out_of_range);
    EXPECT_EQ(observer.events.size(), 1u);
}

TEST(Property_observers, a_throwing_observer_does_not_reach_the_setter)
{
    auto p = int_property(Property::single, {std::int32_t{1}});
    // Slots run in the order of connection. The throwing one is connected first, so the count in
    // the second shows that the remaining slots still run after the exception.
    auto c1 = p->subject_signal().connect([](const Simple_subject_change_event&)
                                          { throw std::runtime_error("x"); });
    Observer after(*p);
    EXPECT_NO_THROW(p->set_value(std::int32_t{2}));
    EXPECT_EQ(after.events.size(), 1u);
    // Replacing the value attributes raises a change event too, which makes it the second.
    p->set_value_attributes({{"source", {"rpc"}}});
    EXPECT_EQ(after.events.size(), 2u);
    EXPECT_EQ(p->get_value_attributes(), (Property_attributes{{"source", {"rpc"}}}));
}

TEST(Stored_values, first_text_of_an_entry)
{
    // An entry holds two lists and the text comes from the front of the first, so "c2" is ignored.
    // A missing id gives std::out_of_range, while an id that is present without texts gives
    // Bad_property_value with the display name from the third argument.
    const Property_id_to_value_map map{{"instance_id", {{"c1", "c2"}, {}}}, {"user_data", {{}, {}}}};
    EXPECT_EQ(first_stored_text(map, "instance_id", "Instance ID"), "c1");
    EXPECT_THROW(first_stored_text(map, "component_start_failure_handling", "Failure Handling"),
                 std::out_of_range);
    try
    {
        first_stored_text(map, "user_data", "User Data");
        FAIL() << "no exception";
    }
    catch (const Bad_property_value& e)
    {
        EXPECT_STREQ(e.what(), "keldo::cmp: The value of property 'User Data' is not valid.");
    }
}

} // namespace
} // namespace keldo::cmp
