/*
 * Turns protobuf property definitions into Property objects and checks which value a new property
 * starts with. property_from_definition takes type, range, valid values, dependencies and
 * attributes from one definition, and visit_property_definitions hands the id and property of each
 * definition in a list to a callback. apply_property_values then sets stored values on the
 * container that the callback filled. Bad definitions throw, and the tests reach them by changing
 * a good definition step by step.
 */
#include "keldo/cmp/pb/property_definition.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

namespace keldo::cmp::pb
{
namespace
{

using Definition = proto::PipelineComponentPropertyDefinition;
namespace t = property_value_type;

Definition definition(Definition::PipelineComponentPropertyValueType type)
{
    Definition d;
    d.set_name("Name");
    d.set_valuetype(type);
    d.set_required(false);
    return d;
}

TEST(Property_from_definition, every_value_type_round_trips_and_the_others_are_strings)
{
    for (std::int32_t type = 0; type < t::count; ++type)
        EXPECT_EQ(value_type_from_protobuf(to_protobuf_value_type(type)), type) << type;
    for (const auto other : {Definition::TIMESPAN, Definition::BLOB, Definition::EPSG, Definition::COMMNAD})
    {
        // The four types here have no value type of their own and are held as text.
        const auto property = property_from_definition(definition(other));
        EXPECT_EQ(property->value_type(), t::String);
        EXPECT_EQ(property->get_value(), Property_value(std::string()));
    }
    // Index 11 gives false rather than an exception.
    EXPECT_EQ(default_property_value(11), Property_value(false));
}

TEST(Property_from_definition, default_then_first_valid_value_then_the_empty_value)
{
    EXPECT_EQ(property_from_definition(definition(Definition::BOOLEAN))->get_value(), Property_value(false));

    auto d = definition(Definition::STRING);
    d.set_description("Which.");
    for (const char* v : {"a", "b"})
        d.add_validvalues(v);
    d.add_validvaluenames("A");
    d.add_validvaluenames("B");
    d.add_validvaluedescriptions("");
    d.add_validvaluedescriptions("");
    // A list of valid values takes precedence over a range, so this minimum is dropped.
    d.set_minimumvalue("ignored");
    const auto listed = property_from_definition(d);
    // No default is set, so the first entry "a" is chosen; once the default "b" is set below, it
    // wins.
    EXPECT_EQ(listed->get_value(), Property_value(std::string("a")));
    ASSERT_NE(listed->valid_values(), nullptr);
    EXPECT_EQ(listed->valid_values()->size(), 2u);
    EXPECT_EQ(listed->valid_values()->entries()[1].name.str(), "B");
    EXPECT_FALSE(listed->range().minimum());
    EXPECT_EQ(listed->description().str(), "Which.");

    d.set_defaultvalue("b");
    EXPECT_EQ(property_from_definition(d)->get_value(), Property_value(std::string("b")));

    // Two values now have one name. The lists are matched by index, so a difference in length is
    // refused.
    d.mutable_validvaluenames()->RemoveLast();
    EXPECT_THROW(property_from_definition(d), Bad_property_value_list);
}

TEST(Property_from_definition, range_collection_dependencies_and_attributes)
{
    auto d = definition(Definition::INTEGER);
    d.set_minimumvalue("1");
    d.set_maximumvalue("10");
    d.set_iscollectionproperty(true);
    d.add_dependentonids("mode");
    auto* support = d.add_attributes();
    support->set_key("automatic_support");
    // Has a value but no key, so it is dropped and one attribute remains.
    d.add_attributes()->add_values("keyless");
    auto* automatic = d.add_defaultvalueattributes();
    automatic->set_key("automatic");
    const auto property = property_from_definition(d);
    EXPECT_EQ(property->range().minimum(), Property_value(std::int32_t{1}));
    EXPECT_EQ(property->range().maximum(), Property_value(std::int32_t{10}));
    EXPECT_FALSE(property->range().step());
    // The default 0 is brought into the range.
    EXPECT_EQ(property->get_value(), Property_value(std::int32_t{1}));
    EXPECT_TRUE(property->is_collection());
    EXPECT_EQ(property->dependencies().count("mode"), 1u);
    EXPECT_EQ(property->attributes().size(), 1u);
    EXPECT_EQ(property->get_value_attributes().count("automatic"), 1u);

    // The limits are parsed as the definition's own type, so a text that is no integer throws here
    // and not when a value is set later.
    d.set_minimumvalue("one");
    EXPECT_THROW(property_from_definition(d), Bad_property_value_storage_string);
}

TEST(Property_definitions, visited_in_order_and_values_applied_by_key)
{
    google::protobuf::RepeatedPtrField<Definition> definitions;
    auto* a = definitions.Add();
    *a = definition(Definition::DOUBLE);
    // Set after the assignment above, which replaces the whole message and would wipe an earlier
    // id.
    a->set_id("frequency");
    auto* b = definitions.Add();
    *b = definition(Definition::STRING);
    b->set_id("label");
    Simple_property_container container;
    visit_property_definitions(definitions,
                               [&](const std::string& id, std::unique_ptr<Property> property) {
                                   // The callback receives ownership of the property; here it
                                   // passes on to the container as a shared pointer.
                                   container.add_property(id, std::shared_ptr<Property>(std::move(property)));
                               });
    ASSERT_EQ(container.get_property_ids(), (std::vector<std::string>{"frequency", "label"}));

    google::protobuf::RepeatedPtrField<proto::Property> values;
    auto* frequency = values.Add();
    frequency->set_key("frequency");
    frequency->add_values()->set_stringvalue("2.5");
    // The container has no such property. The entry is passed over without an exception, whereas
    // creating a component fails on an unknown key.
    values.Add()->set_key("absent");
    apply_property_values(values, container);
    EXPECT_EQ(container.get_property("frequency")->get_value(), Property_value(2.5));
}

} // namespace
} // namespace keldo::cmp::pb
