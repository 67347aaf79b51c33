/*
 * Converts Property objects to protobuf messages and back. to_property_definition writes the
 * description of a property, to_protobuf_property writes its values, to_property_id_to_value_map
 * collects stored values without needing the properties, and apply_protobuf_property sets them on
 * an existing property. Several tests reuse a message between calls, and a conversion must replace
 * what it held before. Secrets are treated differently by default: a definition masks them unless
 * asked to reveal them, while stored values keep them unless asked to mask them.
 */
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace keldo::cmp::pb
{
namespace
{

using Definition = proto::PipelineComponentPropertyDefinition;
using Texts = std::vector<std::string>;

// Copies a repeated text field into a vector, so one comparison checks length, order and content.
template <typename Repeated> Texts texts(const Repeated& field)
{
    return Texts(field.begin(), field.end());
}

// A collection limited to 0 to 10 in steps of 2, so odd or too large values get adjusted when they
// are applied. The attributes are given out of key order, which the first test needs for its order
// check.
Property ranged_int(std::vector<Property_value> values)
{
    return Property("Count", "How many.", Property::collection, property_value_type::Int,
                    Property_value_range(std::int32_t{0}, std::int32_t{10}, std::int32_t{2}), {"mode"},
                    {{"z", {"last"}}, {"behavior", {"read_write"}}, {"automatic_support", {}}},
                    std::move(values), {{"unit", {"pcs"}}, {"automatic", {"1"}}});
}

Property password(const char* value)
{
    return Property("Password", "Password.", keldo::auth::Secret(value), Property_value_range(), {},
                    default_property_attributes(), {}, Property::single);
}

TEST(Property_definition, every_field)
{
    Definition d;
    // Leftovers from an earlier use. This property has a range and no list, so the valid values
    // must end up empty, and the old default must give way to 4.
    d.add_validvalues("stale");
    d.set_defaultvalue("stale");
    to_property_definition("count", ranged_int({std::int32_t{4}, std::int32_t{6}}), d);
    // True when the required fields of the message are set, which normal serialization needs.
    EXPECT_TRUE(d.IsInitialized());
    EXPECT_EQ(d.name(), "Count");
    EXPECT_EQ(d.valuetype(), Definition::INTEGER);
    EXPECT_TRUE(d.required());
    EXPECT_EQ(d.validvalues_size(), 0);
    EXPECT_EQ(d.description(), "How many.");
    EXPECT_TRUE(d.has_iscollectionproperty() && d.iscollectionproperty());
    // The field holds one text, so of the values 4 and 6 the first is used.
    EXPECT_EQ(d.defaultvalue(), "4");
    EXPECT_EQ(d.id(), "count");
    EXPECT_EQ(d.minimumvalue(), "0");
    EXPECT_EQ(d.maximumvalue(), "10");
    EXPECT_EQ(d.valuestep(), "2");
    EXPECT_EQ(texts(d.dependentonids()), Texts{"mode"});
    // Attributes in ascending key order, whatever order they were given in.
    ASSERT_EQ(d.attributes_size(), 3);
    EXPECT_EQ(d.attributes(0).key(), "automatic_support");
    EXPECT_EQ(d.attributes(1).key(), "behavior");
    EXPECT_EQ(texts(d.attributes(1).values()), Texts{"read_write"});
    EXPECT_EQ(d.attributes(2).key(), "z");
    ASSERT_EQ(d.defaultvalueattributes_size(), 2);
    // Value attributes are sorted too: automatic comes before unit though unit was given first.
    EXPECT_EQ(d.defaultvalueattributes(0).key(), "automatic");
    EXPECT_EQ(texts(d.defaultvalueattributes(1).values()), Texts{"pcs"});
}

TEST(Property_definition, a_property_without_values_has_no_default_value)
{
    Definition d;
    // With no value to write, the field must be cleared; otherwise the old text would pass for a
    // default.
    d.set_defaultvalue("stale");
    to_property_definition("count", ranged_int({}), d);
    EXPECT_FALSE(d.has_defaultvalue());
}

TEST(Property_definition, valid_values_names_and_descriptions_stay_parallel)
{
    Property_value_list list;
    list.add(std::string("a"), "A", "First.");
    // The empty description is still written as an entry. If it were skipped, the descriptions
    // would no longer line up with the values by index.
    list.add(std::string("b"), "B", "");
    const Property p("Choice", "", std::string("b"), std::move(list), {}, {}, {}, Property::single);
    Definition d;
    to_property_definition("choice", p, d);
    EXPECT_EQ(d.valuetype(), Definition::STRING);
    EXPECT_FALSE(d.iscollectionproperty());
    // The flag is written even when it is false, so a reader can tell a single property from one
    // where nothing was stated.
    EXPECT_TRUE(d.has_iscollectionproperty());
    EXPECT_EQ(texts(d.validvalues()), (Texts{"a", "b"}));
    EXPECT_EQ(texts(d.validvaluenames()), (Texts{"A", "B"}));
    EXPECT_EQ(texts(d.validvaluedescriptions()), (Texts{"First.", ""}));
    EXPECT_FALSE(d.has_minimumvalue() || d.has_maximumvalue() || d.has_valuestep());
}

TEST(Property_definition, secret_values_are_masked_for_clients)
{
    Definition d;
    to_property_definition("password", password("hunter2"), d);
    EXPECT_EQ(d.valuetype(), Definition::SECRET);
    EXPECT_EQ(d.defaultvalue(), secret_value_mask());
    // Searches the serialized bytes, which catches the secret in any field and not just in the
    // default.
    EXPECT_EQ(d.SerializePartialAsString().find("hunter2"), std::string::npos);

    // The same message again: its mask gives way to the real text once revealed is passed.
    to_property_definition("password", password("hunter2"), d, Secret_values::revealed);
    EXPECT_EQ(d.defaultvalue(), "hunter2");

    // A text property marked secret is masked too, including its valid values.
    Property_value_list keys;
    keys.add(std::string("k1"), "Key 1", "");
    Property_attributes attributes;
    // The property holds plain text, so the attribute alone must trigger the masking. The one
    // valid value k1 becomes one mask.
    add_secret_attribute(attributes);
    const Property key("Key", "", std::string("k1"), std::move(keys), {}, attributes, {}, Property::single);
    to_property_definition("key", key, d);
    EXPECT_EQ(texts(d.validvalues()), Texts{secret_value_mask()});
    EXPECT_EQ(d.defaultvalue(), secret_value_mask());
}

TEST(Value_types, every_alternative_and_beyond)
{
    // The position in this array is the number of the value type, so the entries must stay in the
    // order of those numbers.
    const Definition::PipelineComponentPropertyValueType expected[] = {Definition::BOOLEAN,
                                                                       Definition::INTEGER,
                                                                       Definition::UNSIGNED_INTEGER,
                                                                       Definition::DOUBLE,
                                                                       Definition::STRING,
                                                                       Definition::FILE,
                                                                       Definition::DIRECTORY,
                                                                       Definition::SENSORCONFIGURATION,
                                                                       Definition::KVPLIST,
                                                                       Definition::FILESIZE,
                                                                       Definition::SECRET};
    for (std::int32_t i = 0; i < 11; ++i)
        EXPECT_EQ(to_protobuf_value_type(i), expected[i]) << i;
    // Numbers outside the known types, above or below, fall back to STRING instead of throwing.
    EXPECT_EQ(to_protobuf_value_type(11), Definition::STRING);
    EXPECT_EQ(to_protobuf_value_type(-1), Definition::STRING);
}

TEST(Property_values, to_a_message)
{
    proto::Property m;
    m.add_values()->set_stringvalue("stale");
    to_protobuf_property("count", ranged_int({std::int32_t{2}, std::int32_t{8}}), m);
    EXPECT_EQ(m.key(), "count");
    ASSERT_EQ(m.values_size(), 2);
    // Finding 8 at index 1 of two values shows that the stale value was replaced and not kept in
    // front.
    EXPECT_EQ(m.values(1).stringvalue(), "8");
    EXPECT_FALSE(m.values(0).has_blobvalue());
    ASSERT_EQ(m.valuesattributes_size(), 2);
    EXPECT_EQ(m.valuesattributes(0).key(), "automatic");

    m.set_key("kept");
    // Replaces the values, here two by one, but leaves the key to the caller.
    to_protobuf_property_values(ranged_int({std::int32_t{6}}), m);
    EXPECT_EQ(m.key(), "kept");
    EXPECT_EQ(m.values_size(), 1);

    // Writes a bare value and its attributes without a Property object; the number 2.5 is stored
    // as text.
    to_protobuf_property("one", Property_value(2.5), {{"a", {"b"}}}, m);
    EXPECT_EQ(m.key(), "one");
    ASSERT_EQ(m.values_size(), 1);
    EXPECT_EQ(m.values(0).stringvalue(), "2.5");
    ASSERT_EQ(m.valuesattributes_size(), 1);
    EXPECT_EQ(texts(m.valuesattributes(0).values()), Texts{"b"});
}

TEST(Property_values, secret_values_are_kept_for_files_and_masked_on_request)
{
    proto::Property m;
    // Without an argument the text is kept, the opposite of to_property_definition, so code that
    // sends this message to a client has to ask for the mask.
    to_protobuf_property("password", password("hunter2"), m);
    EXPECT_EQ(m.values(0).stringvalue(), "hunter2");
    to_protobuf_property("password", password("hunter2"), m, Secret_values::masked);
    EXPECT_EQ(m.values(0).stringvalue(), secret_value_mask());
}

proto::Property stored(const std::string& key, const Texts& values)
{
    proto::Property m;
    m.set_key(key);
    for (const auto& v : values)
        m.add_values()->set_stringvalue(v);
    return m;
}

TEST(Value_map, from_stored_properties)
{
    google::protobuf::RepeatedPtrField<proto::Property> properties;
    *properties.Add() = stored("count", {"1", "2"});
    auto* attribute = properties.Add();
    *attribute = stored("name", {"x"});
    auto* a = attribute->add_valuesattributes();
    a->set_key("automatic");
    a->add_values("1");

    Property_id_to_value_map map;
    to_property_id_to_value_map(properties, map);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("count").values, (Texts{"1", "2"}));
    // A property without value attributes gets an empty map, not an error.
    EXPECT_TRUE(map.at("count").value_attributes.empty());
    EXPECT_EQ(map.at("name").value_attributes, (Property_attributes{{"automatic", {"1"}}}));
}

TEST(Value_map, refusals_keep_what_was_converted_before)
{
    // Converts a list of messages into the caller's map, which stays available for inspection when
    // the conversion throws.
    const auto run = [](std::vector<proto::Property> messages, Property_id_to_value_map& map)
    {
        google::protobuf::RepeatedPtrField<proto::Property> properties;
        for (auto& m : messages)
            *properties.Add() = std::move(m);
        to_property_id_to_value_map(properties, map);
    };
    Property_id_to_value_map map;

    // A value must not hold a text and a blob together. Entries are converted in order, so "a" is
    // already in the map when "b" is refused.
    auto blob_too = stored("b", {"text"});
    blob_too.mutable_values(0)->mutable_blobvalue()->set_bytes("raw");
    EXPECT_THROW(run({stored("a", {"1"}), blob_too}, map), Invalid_protobuf_property);
    EXPECT_EQ(map.size(), 1u);

    auto no_text = stored("c", {});
    // Adds a value entry with neither text nor blob. The message "d" below has no value entry at
    // all; both are refused.
    no_text.add_values();
    map.clear();
    EXPECT_THROW(run({no_text}, map), Invalid_protobuf_property);
    EXPECT_THROW(run({stored("d", {})}, map), Invalid_protobuf_property);

    auto twice = stored("e", {"1"});
    // Two attributes with the same key in one property are refused, not merged.
    for (int i = 0; i < 2; ++i)
        twice.add_valuesattributes()->set_key("k");
    EXPECT_THROW(run({twice}, map), cntr::Map_insertion_failure);
    EXPECT_THROW(run({stored("f", {"1"}), stored("f", {"2"})}, map), cntr::Map_insertion_failure);
    // The second message for "f" did not overwrite the first.
    EXPECT_EQ(map.at("f").values, Texts{"1"});
}

TEST(Apply, sets_values_and_value_attributes)
{
    auto p = ranged_int({std::int32_t{0}});
    // With the range 0 to 10 and step 2, 3 moves up to 4 and 11 is cut to 10. Applying adjusts
    // such values without an exception.
    auto m = stored("count", {"3", "11"});
    auto* a = m.add_valuesattributes();
    a->set_key("automatic");
    a->add_values("0");
    apply_protobuf_property(m, p);
    EXPECT_EQ(p.get_values(),
              (std::vector<Property_value>{std::int32_t{4}, std::int32_t{10}})); // range applied
    EXPECT_EQ(p.get_value_attributes(), (Property_attributes{{"automatic", {"0"}}}));

    apply_protobuf_property(stored("count", {}), p); // a collection may become empty
    EXPECT_EQ(p.value_count(), 0u);
}

TEST(Apply, refusals_pass_through_and_change_nothing)
{
    auto p = password("old");
    // The password is a single property and needs exactly one value, so none and two are both
    // refused.
    EXPECT_THROW(apply_protobuf_property(stored("password", {}), p), Bad_property_type);
    EXPECT_THROW(apply_protobuf_property(stored("password", {"a", "b"}), p), Bad_property_type);
    auto blob = stored("password", {"x"});
    blob.mutable_values(0)->mutable_blobvalue()->set_bytes("raw");
    EXPECT_THROW(apply_protobuf_property(blob, p), Invalid_protobuf_property);
    auto counted = ranged_int({std::int32_t{2}});
    // The text "two" cannot be read as an int, and the old value 2 stays in place, as the check
    // below shows.
    EXPECT_THROW(apply_protobuf_property(stored("count", {"two"}), counted),
                 Bad_property_value_storage_string);
    EXPECT_EQ(p.get_value(), Property_value(keldo::auth::Secret("old")));
    EXPECT_EQ(counted.get_values(), (std::vector<Property_value>{std::int32_t{2}}));

    // The property still accepts a proper value after the refusals.
    apply_protobuf_property(stored("password", {"new"}), p);
    EXPECT_EQ(p.get_value(), Property_value(keldo::auth::Secret("new")));
}

} // namespace
} // namespace keldo::cmp::pb
