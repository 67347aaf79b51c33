/*
 * Exercises records that describe one property: its id, texts, optional value, choices or limits,
 * dependencies and attributes. A record makes a property object from itself and takes a value back
 * from a live container, from a map of stored texts or from the arguments of an RPC. An RPC set
 * parses the argument, asks the validator if there is one, writes to the container directly or
 * through a configurator, and reads the property back into the record. The tests therefore compare
 * the container, the record and the errors in the response.
 */
#include "keldo/cmp/prop/property_definition_record.h"

#include "keldo/auth/secret.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/cmp/property_container_configurator.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <variant>

namespace
{

using keldo::Message_text;
using keldo::cmp::Property_value;
using keldo::cmp::prop::Double_property_definition_record;
using keldo::cmp::prop::Text_property_definition_record;
using keldo::cmp::prop::Unsigned_property_definition_record;
namespace proto = keldo::pb::controlmessages::v1;

// The result is null, not a property with a default value, so a caller has to test it before
// adding it to a container.
TEST(Property_definition_record, MakesNoPropertyWithoutValue)
{
    const Unsigned_property_definition_record record("count", "Count", "How many.");
    EXPECT_EQ(record.create_property(), nullptr);
}

TEST(Property_definition_record, JoinsTheExtraTextAfterABlankLine)
{
    // The fourth argument is the extra text. When it is absent the description must end without a
    // trailing blank line.
    const Unsigned_property_definition_record plain("count", "Count", "How many.", std::nullopt, 3u);
    EXPECT_EQ(plain.create_property()->description().str(), "How many.");

    const Unsigned_property_definition_record extra("count", "Count", "How many.",
                                                    Message_text("At most ten."), 3u);
    const auto property = extra.create_property();
    EXPECT_EQ(property->description().str(), "How many.\n\nAt most ten.");
    EXPECT_EQ(property->display_name().str(), "Count");
    // std::get throws for any other alternative, so this checks the stored type as well as the
    // number.
    EXPECT_EQ(std::get<std::uint32_t>(property->get_value()), 3u);
    EXPECT_EQ(property->attributes().at("behavior"), std::vector<std::string>{"read_write"});
    EXPECT_FALSE(property->is_collection());
}

TEST(Property_definition_record, CarriesDependenciesAndAttributes)
{
    Unsigned_property_definition_record record("count", "Count", "", std::nullopt, 1u);
    record.dependencies().insert("mode");
    // Value attributes and property attributes are two separate maps: "unit" is looked up in the
    // first below, "configuration_type" in the second.
    record.value_attributes()["unit"] = {"frames"};
    record.set_configuration_type("camera");
    const auto property = record.create_property();
    EXPECT_EQ(property->dependencies(), keldo::cmp::Property_dependencies{"mode"});
    EXPECT_EQ(property->get_value_attributes().at("unit"), std::vector<std::string>{"frames"});
    EXPECT_EQ(property->attributes().at("configuration_type"), std::vector<std::string>{"camera"});
    // Setting the configuration type adds a key beside the default "behavior" and does not replace
    // the map.
    EXPECT_EQ(property->attributes().at("behavior"), std::vector<std::string>{"read_write"});
}

TEST(Property_definition_record, ChoicesBecomeValidValuesAndLimitsARange)
{
    Double_property_definition_record listed("rate", "Rate", "", std::nullopt, 1.0,
                                             {{1.0, "One", "The first."}, {2.0, "Two", "The second."}});
    const auto with_list = listed.create_property();
    ASSERT_NE(with_list->valid_values(), nullptr);
    ASSERT_EQ(with_list->valid_values()->size(), 2u);
    EXPECT_EQ(with_list->valid_values()->entries()[1].name.str(), "Two");
    EXPECT_EQ(with_list->valid_values()->entries()[1].description.str(), "The second.");
    // A list refuses a value outside it, here 3.0 against 1.0 and 2.0. A range, further down,
    // adjusts the value instead.
    EXPECT_THROW(with_list->set_value(Property_value(3.0)), keldo::cmp::Bad_property_value);

    // Choices have to differ in value; different names do not help. The record itself accepts the
    // pair, and the error comes when the property is made.
    Double_property_definition_record repeated("rate", "Rate", "", std::nullopt, 2.0,
                                               {{2.0, "Two", ""}, {2.0, "Two again", ""}});
    EXPECT_THROW(repeated.create_property(), keldo::cmp::Bad_property_value_list);

    // The record's own value has to be among its choices too: 5.0 is not in a list that holds just
    // 1.0.
    Double_property_definition_record outside("rate", "Rate", "", std::nullopt, 5.0, {{1.0, "One", ""}});
    EXPECT_THROW(outside.create_property(), keldo::cmp::Bad_property_value);

    Double_property_definition_record ranged("rate", "Rate", "", std::nullopt, 5.0);
    ranged.set_limits(0.0, 10.0, std::nullopt);
    const auto with_range = ranged.create_property();
    EXPECT_EQ(with_range->valid_values(), nullptr);
    // 12.0 lies above the maximum of 10.0 and is brought down to it without an exception.
    with_range->set_value(Property_value(12.0));
    EXPECT_EQ(std::get<double>(with_range->get_value()), 10.0);
}

TEST(Property_definition_record, ReadsTheComponentsValueAndChoices)
{
    Text_property_definition_record record("mode", "Mode", "", std::nullopt, std::string("a"),
                                           {{"a", "A", ""}, {"b", "B", ""}});
    keldo::cmp::Simple_property_container properties;
    properties.add_property("mode", std::shared_ptr<keldo::cmp::Property>(record.create_property()));
    // The live value now differs from the one the record was made with, so the reader can get "b"
    // from the container alone.
    properties.get_property("mode")->set_value(Property_value(std::string("b")));

    Text_property_definition_record reader("mode", "Mode", "");
    reader.read_text_and_choices(properties);
    EXPECT_EQ(reader.value(), std::optional<std::string>("b"));
    ASSERT_EQ(reader.choices().size(), 2u);
    EXPECT_EQ(reader.choices()[0].value, "a");
    EXPECT_EQ(reader.choices()[1].display_text.str(), "B");

    const keldo::cmp::Simple_property_container empty;
    // The reader still holds "b" and two choices from the read before. A missing property has to
    // clear them, or stale data would pass for the component's state.
    reader.read_text_and_choices(empty);
    EXPECT_FALSE(reader.value());
    EXPECT_TRUE(reader.choices().empty());

    // Reading does not convert: the property holds a string, so asking for an unsigned number
    // throws.
    Unsigned_property_definition_record wrong_type("mode", "Mode", "");
    EXPECT_THROW(wrong_type.read_unsigned_value(properties), std::bad_variant_access);
}

TEST(Property_definition_record, ReadsATextValueWithItsValueAttributes)
{
    keldo::cmp::Simple_property_container properties;
    // The empty text tells a value that is present but empty from no value at all.
    Text_property_definition_record index("stream_index", "Stream Index", "", std::nullopt, std::string(""));
    index.value_attributes()["configurator"] = {"stream index"};
    properties.add_property("stream_index", std::shared_ptr<keldo::cmp::Property>(index.create_property()));
    // The value is a Secret, which is a different alternative of the variant than std::string,
    // even though both carry text.
    properties.add_property("password",
                            std::make_shared<keldo::cmp::Property>(
                                "Password", "", Property_value(keldo::auth::Secret("hidden")),
                                keldo::cmp::Property_value_range(), keldo::cmp::Property_dependencies(),
                                keldo::cmp::Property_attributes(), keldo::cmp::Property_attributes(),
                                keldo::cmp::Property::single));
    // This property is present in the container but its list of values is empty, so there is no
    // first value to take.
    properties.add_property("list",
                            std::make_shared<keldo::cmp::Property>(
                                "List", "", keldo::cmp::Property::collection,
                                keldo::cmp::property_value_type::String, keldo::cmp::Property_value_range(),
                                keldo::cmp::Property_dependencies(), keldo::cmp::Property_attributes(),
                                std::vector<Property_value>(), keldo::cmp::Property_attributes()));

    // Each reader starts with the value "before" and an extra "automatic" attribute. That way the
    // three outcomes can be told apart: replaced, cleared and left alone.
    const auto reader = [](const char* id)
    {
        Text_property_definition_record record(id, "", "", std::nullopt, std::string("before"));
        record.value_attributes()["automatic"] = {};
        return record;
    };
    // The id has no part in the attributes, so one snapshot from an arbitrary id serves for both
    // failing readers below.
    const keldo::cmp::Property_attributes before = reader("any").value_attributes();

    // An empty text is a value.
    auto read = reader("stream_index");
    read.read_text_value(properties);
    EXPECT_EQ(read.value(), std::optional<std::string>(""));
    // The property's attributes replace the reader's and are not merged with them, so "automatic"
    // is gone.
    EXPECT_EQ(read.value_attributes(), (keldo::cmp::Property_attributes{{"behavior", {"read_write"}},
                                                                        {"configurator", {"stream index"}}}));

    // An id the container lacks clears both.
    auto absent = reader("station");
    absent.read_text_value(properties);
    EXPECT_FALSE(absent.value());
    EXPECT_TRUE(absent.value_attributes().empty());

    // A secret is no text, and a property without values has nothing to
    // read; either leaves the record as it was.
    auto secret = reader("password");
    EXPECT_THROW(secret.read_text_value(properties), std::bad_variant_access);
    auto empty = reader("list");
    // The message is compared as well as the type, which EXPECT_THROW alone cannot do. The line
    // after the read is reached when nothing was thrown.
    try
    {
        empty.read_text_value(properties);
        ADD_FAILURE() << "read a property without values";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    // A read that stored the attributes before it had the value, or cleared the record first,
    // would fail here.
    for (const auto* unchanged : {&secret, &empty})
    {
        EXPECT_EQ(unchanged->value(), std::optional<std::string>("before"));
        EXPECT_EQ(unchanged->value_attributes(), before);
    }
}

// Holds one record, its live property and one response for the calls of a test. The framework
// builds a new fixture for each test, so the frequency starts at 1.0 each time. Within a test the
// response is not emptied between calls, so errors add up.
struct Rpc_set : testing::Test
{
    Rpc_set() : rpc("Clock")
    {
        // The bound itself is excluded, so 0 is refused just like a negative number.
        record.set_validator([](const double& f) { return f > 0.0; });
        properties.add_property("frequency", std::shared_ptr<keldo::cmp::Property>(record.create_property()));
    }

    // The result says whether the request was meant for this record, not whether the value was
    // set. A value that cannot be parsed or is refused still gives true and leaves its reason in
    // the response.
    bool set(std::vector<std::string> args)
    {
        request.set_method("set");
        // The request is reused and add_args appends. Without this a second call would still have
        // the first call's id and value in front and would repeat that request.
        request.clear_args();
        for (auto& a : args)
            request.add_args(a);
        return record.set_from_rpc(properties, request, rpc.make_call(request, &response));
    }
    // Reads the container and not the record, so that a test can compare the two.
    double current() const { return std::get<double>(properties.get_property("frequency")->get_value()); }

    Double_property_definition_record record{"frequency", "Frequency", "", std::nullopt, 1.0};
    keldo::cmp::Simple_property_container properties;
    keldo::cmp::msg::Rpc_manager rpc;
    proto::RPCRequest request;
    proto::RPCResponse response;
};

TEST_F(Rpc_set, SetsTheValueAndReadsItBack)
{
    // The first argument is the property id, the second the text of the new value.
    EXPECT_TRUE(set({"frequency", "2.5"}));
    EXPECT_EQ(current(), 2.5);
    EXPECT_EQ(record.value(), std::optional<double>(2.5));
    EXPECT_EQ(response.errors_size(), 0);
}

TEST_F(Rpc_set, LeavesOtherPropertiesToOtherRecords)
{
    // False leaves the request for another record to handle. An empty argument list has no id to
    // match and counts as not meant for this record either.
    EXPECT_FALSE(set({"instance_id", "2.5"}));
    EXPECT_FALSE(set({}));
    EXPECT_EQ(current(), 1.0);
}

TEST_F(Rpc_set, ReportsATextThatIsNoNumber)
{
    EXPECT_TRUE(set({"frequency", "fast"}));
    EXPECT_EQ(current(), 1.0);
    ASSERT_EQ(response.errors_size(), 1);
    EXPECT_NE(response.errors(0).find("Cannot parse property value 'fast'"), std::string::npos)
        << response.errors(0);
    EXPECT_NE(response.errors(0).find("\"fast\" is not a valid representation of a"), std::string::npos);
}

TEST_F(Rpc_set, ReportsWhatTheValidatorRefusesAndKeepsTheValue)
{
    // Both texts are proper numbers, so it is the validator that refuses them and not the parser.
    // Each call adds one error, which makes two in the shared response.
    EXPECT_TRUE(set({"frequency", "0"}));
    EXPECT_TRUE(set({"frequency", "-3"}));
    EXPECT_EQ(current(), 1.0);
    EXPECT_EQ(record.value(), std::optional<double>(1.0));
    ASSERT_EQ(response.errors_size(), 2);
    for (const auto& error : response.errors())
        EXPECT_NE(error.find("The value of property 'frequency' is not valid."), std::string::npos) << error;
}

TEST_F(Rpc_set, DoesNothingBeforeAValueWasRead)
{
    // A record without a value still answers true for its own id but writes nothing: the container
    // keeps 1.0 although 4 is a number the validator would accept.
    record.set_value(std::nullopt);
    EXPECT_TRUE(set({"frequency", "4"}));
    EXPECT_EQ(current(), 1.0);
}

// A client sends back the mask it read for a secret: the value stays. For a
// text that is not secret the mask is an ordinary value.
TEST(Rpc_set_secret, TheMaskKeepsASecretAndIsAValueOfAPlainText)
{
    Text_property_definition_record secret{"password", "Password", "", std::nullopt, std::string("s3cr3t")};
    // The key alone marks the text as secret; its list is empty. The property still holds a
    // std::string, so the same std::get works for both records below.
    secret.attributes()["secret"] = {};
    Text_property_definition_record plain{"label", "Label", "", std::nullopt, std::string("x")};
    keldo::cmp::Simple_property_container properties;
    properties.add_property("password", std::shared_ptr<keldo::cmp::Property>(secret.create_property()));
    properties.add_property("label", std::shared_ptr<keldo::cmp::Property>(plain.create_property()));
    keldo::cmp::msg::Rpc_manager rpc("Camera");
    // Returns what the container holds after the call, not what the record holds. Request and
    // response are new for each call, so no arguments carry over.
    const auto set =
        [&](Text_property_definition_record& record, const std::string& key, const std::string& value)
    {
        proto::RPCRequest request;
        proto::RPCResponse response;
        request.set_method("set");
        request.add_args(key);
        request.add_args(value);
        EXPECT_TRUE(record.set_from_rpc(properties, request, rpc.make_call(request, &response)));
        return std::get<std::string>(properties.get_property(key)->get_value());
    };
    EXPECT_EQ(set(secret, "password", "********"), "s3cr3t");
    // Any text other than the mask does replace the secret, so the exception is limited to the
    // mask.
    EXPECT_EQ(set(secret, "password", "n3w"), "n3w");
    EXPECT_EQ(set(plain, "label", "********"), "********");
}

using keldo::cmp::Property_attributes;
using keldo::cmp::Property_id_to_value_map;

// The value attributes a newly made record has before anything is read into it.
const Property_attributes read_write{{"behavior", {"read_write"}}};

TEST(Property_definition_record, ReadsStoredValuesByKindAndKeepsThemOnFailure)
{
    struct Case
    {
        const char* what;
        const char* text;
        std::optional<std::uint32_t> value; // none: the text is refused
    };
    // The whole text has to be a number: "1.5" is refused and not cut to 1, and a leading blank is
    // refused while a leading sign is not. "-1" wraps around to 2^32 - 1 = 4294967295.
    const Case unsigned_cases[] = {
        {"digits", "5", 5u},
        {"a plus sign", "+5", 5u},
        {"a minus sign negates as a cast to unsigned does", "-1", 4294967295u},
        {"letters", "abc", std::nullopt},
        {"a blank", " 5", std::nullopt},
        {"a fraction", "1.5", std::nullopt},
    };
    // Differs from the default attributes, so it shows whether the stored ones were taken over.
    const Property_attributes stored_attributes{{"automatic", {}}};
    for (const auto& c : unsigned_cases)
    {
        // A new record for each row keeps one row's result out of the next. No row yields 7, so
        // finding 7 afterwards means the record was not touched.
        Unsigned_property_definition_record record("count", "Count", "", std::nullopt, 7u);
        const Property_id_to_value_map values{{"count", {{c.text}, stored_attributes}}};
        // Value and attributes change together or not at all. A refused text leaves the 7 and the
        // default attributes, even though the stored entry has attributes that could be read.
        if (c.value)
        {
            record.read_stored_value(values);
            EXPECT_EQ(record.value(), c.value) << c.what;
            EXPECT_EQ(record.value_attributes(), stored_attributes) << c.what;
        }
        else
        {
            EXPECT_THROW(record.read_stored_value(values), keldo::cmp::Bad_property_value_storage_string)
                << c.what;
            EXPECT_EQ(record.value(), std::optional<std::uint32_t>(7u)) << c.what;
            EXPECT_EQ(record.value_attributes(), read_write) << c.what;
        }
    }

    Double_property_definition_record rate("rate", "Rate", "", std::nullopt, 1.0);
    rate.read_stored_value({{"rate", {{"29.97"}, {}}}});
    EXPECT_EQ(rate.value(), std::optional<double>(29.97));
    EXPECT_THROW(rate.read_stored_value({{"rate", {{"abc"}, {}}}}),
                 keldo::cmp::Bad_property_value_storage_string);
    // The value kept is the one from the last good read, not the 1.0 the record was made with.
    EXPECT_EQ(rate.value(), std::optional<double>(29.97));

    Text_property_definition_record name("name", "Name", "", std::nullopt, std::string("x"));
    // Texts are taken as they are, with the blanks around them, unlike numbers.
    name.read_stored_value({{"name", {{" abc "}, {}}}});
    EXPECT_EQ(name.value(), std::optional<std::string>(" abc "));
    // An entry stored with no attributes empties the map; the default "behavior" does not come
    // back in.
    EXPECT_TRUE(name.value_attributes().empty());
    // Not stored: neither value nor attributes.
    name.read_stored_value({{"other", {{"y"}, {}}}});
    EXPECT_FALSE(name.value());
    EXPECT_TRUE(name.value_attributes().empty());
    // An entry without texts.
    Text_property_definition_record empty("name", "Name", "", std::nullopt, std::string("x"));
    // The id is there but has no text, which is an error, unlike an id that is not stored. The
    // exception is also another one than for a text that cannot be parsed.
    EXPECT_THROW(empty.read_stored_value({{"name", {{}, {}}}}), keldo::cmp::Bad_property_value);
    EXPECT_EQ(empty.value(), std::optional<std::string>("x"));
}

// The value attributes start as read-and-write, come from the stored entry,
// go into the property and come back with the live read and the read-back of
// an RPC set.
TEST(Property_definition_record, CarriesValueAttributesThroughStoredLiveAndRpcReads)
{
    Unsigned_property_definition_record record("port", "Port", "", std::nullopt, 5000u);
    EXPECT_EQ(record.value_attributes(), read_write);
    record.read_stored_value({{"port", {{"8554"}, {{"automatic", {}}, {"configurator", {"urls"}}}}}});
    const auto property = std::shared_ptr<keldo::cmp::Property>(record.create_property());
    // "behavior" is missing because the stored attributes replaced the defaults before the
    // property was made.
    EXPECT_EQ(property->get_value_attributes(),
              (Property_attributes{{"automatic", {}}, {"configurator", {"urls"}}}));

    keldo::cmp::Simple_property_container properties;
    properties.add_property("port", property);
    // The container shares this object through the shared_ptr, so a change made here is what the
    // live read below finds.
    property->set_value_attributes({{"configurator", {"other"}}});
    Unsigned_property_definition_record live("port", "Port", "");
    // Besides checking the read, this gives the record a value. Without one the RPC set further
    // down would write nothing.
    live.read_unsigned_value(properties);
    EXPECT_EQ(live.value(), std::optional<std::uint32_t>(8554u));
    EXPECT_EQ(live.value_attributes(), (Property_attributes{{"configurator", {"other"}}}));

    // The attributes change once more behind the record's back. The request carries just an id and
    // a value, so the record can learn of them only by reading the property back after the set.
    property->set_value_attributes({{"automatic", {}}});
    keldo::cmp::msg::Rpc_manager rpc("Streamer");
    proto::RPCRequest request;
    proto::RPCResponse response;
    request.set_method("set");
    request.add_args("port");
    request.add_args("9000");
    EXPECT_TRUE(live.set_from_rpc(properties, request, rpc.make_call(request, &response)));
    EXPECT_EQ(live.value(), std::optional<std::uint32_t>(9000u));
    EXPECT_EQ(live.value_attributes(), (Property_attributes{{"automatic", {}}}));

    keldo::cmp::Simple_property_container none;
    live.read_unsigned_value(none);
    EXPECT_FALSE(live.value());
    EXPECT_TRUE(live.value_attributes().empty());
}

TEST(Property_definition_record, SetsValueAndChoicesAndForgetsTheLimits)
{
    Text_property_definition_record record("mode", "Mode", "", std::nullopt, std::string("a"));
    record.set_limits(std::string("a"), std::string("z"), std::nullopt);
    // Choices take the place of limits: both "a" and "z" are gone afterwards, and the old value
    // gives way to "b".
    record.set_value_and_choices(std::string("b"), {{"b", "B", ""}, {"c", "C", ""}});
    EXPECT_EQ(record.value(), std::optional<std::string>("b"));
    EXPECT_EQ(record.choices().size(), 2u);
    EXPECT_FALSE(record.minimum());
    EXPECT_FALSE(record.maximum());
}

TEST(Property_definition_record, CopiesAPropertyObjectOnlyWhenPresent)
{
    Unsigned_property_definition_record record("count", "Count", "", std::nullopt, 1u);
    keldo::cmp::Simple_property_container source;
    keldo::cmp::Simple_property_container target;
    // With nothing in the source the call neither throws nor adds an empty entry to the target.
    keldo::cmp::prop::copy_property_if_present(record, source, target);
    EXPECT_EQ(target.find_property("count"), nullptr);
    source.add_property("count", std::shared_ptr<keldo::cmp::Property>(record.create_property()));
    keldo::cmp::prop::copy_property_if_present(record, source, target);
    // Compares the objects and not their values. Both containers now hold the same property, so a
    // value set through one is seen through the other.
    EXPECT_EQ(target.find_property("count"), source.find_property("count"));
}

TEST(Rpc_argument, ParsesByKindAndReportsWhatItCannot)
{
    keldo::cmp::msg::Rpc_manager rpc("Camera");
    proto::RPCRequest request;
    request.set_method("set");
    request.add_args("count");
    request.add_args("-2");
    struct Answer
    {
        bool parsed;
        std::vector<std::string> errors;
    };
    // Each parse gets its own response, so one run's errors cannot show up in the next. The
    // request is captured by reference, so the changed argument further down is seen here.
    const auto run = [&](const auto& parse)
    {
        proto::RPCResponse response;
        const bool parsed = parse(rpc.make_call(request, &response));
        return Answer{parsed, {response.errors().begin(), response.errors().end()}};
    };
    std::uint32_t count = 0;
    double real = 0;
    std::string text;
    EXPECT_TRUE(
        run([&](const auto& call) { return keldo::cmp::prop::parse_rpc_unsigned_argument(call, 1, count); })
            .parsed);
    // The same argument is read three ways. As unsigned, -2 wraps around to 2^32 - 2 = 4294967294;
    // as a real number it stays -2.0, and as text "-2".
    EXPECT_EQ(count, 4294967294u);
    EXPECT_TRUE(
        run([&](const auto& call) { return keldo::cmp::prop::parse_rpc_real_argument(call, 1, real); })
            .parsed);
    EXPECT_EQ(real, -2.0);
    EXPECT_TRUE(
        run([&](const auto& call) { return keldo::cmp::prop::parse_rpc_text_argument(call, 1, text); })
            .parsed);
    EXPECT_EQ(text, "-2");

    // Indexes start at 0, so two arguments end at index 1. Asking for index 2 gives false and an
    // error in the response, not an exception.
    const auto missing =
        run([&](const auto& call) { return keldo::cmp::prop::parse_rpc_text_argument(call, 2, text); });
    EXPECT_FALSE(missing.parsed);
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_NE(missing.errors[0].find("No arg with index 2."), std::string::npos) << missing.errors[0];

    request.set_args(1, "abc");
    const auto refused =
        run([&](const auto& call) { return keldo::cmp::prop::parse_rpc_unsigned_argument(call, 1, count); });
    EXPECT_FALSE(refused.parsed);
    // A failed parse leaves the output as it was, here the number from the first run.
    EXPECT_EQ(count, 4294967294u);
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_NE(refused.errors[0].find("Cannot parse property value 'abc'"), std::string::npos)
        << refused.errors[0];
}

// A configurator of ports that takes what it is asked for unless the port is
// one it keeps, and then writes the value itself.
class Port_configurator : public keldo::cmp::Property_container_configurator
{
  public:
    // The configured property names this same word in its "configurator" attribute.
    std::string name() const override { return "ports"; }
    void configure(keldo::cmp::Configuration_type, const keldo::cmp::Property_container_entry&,
                   keldo::cmp::Property_container&) override
    {
    }
    // The request is noted before it is judged, so a refused port appears in the list too. The
    // loop stops at the first kept port; had there been several properties, those before it would
    // already be written.
    bool reclaim(const keldo::cmp::Requested_properties& properties,
                 const keldo::cmp::Property_container_entry&, keldo::cmp::Property_access& access) override
    {
        for (const auto& [id, requested] : properties)
        {
            asked.push_back(id + "=" + std::to_string(std::get<std::uint32_t>(requested->get_value())));
            if (std::get<std::uint32_t>(requested->get_value()) == kept)
                return false;
            // The requested property only carries the wish. The one in the container is reached
            // through access.
            access.get_property(id)->set_value(requested->get_value());
            access.get_property(id)->set_value_attributes({{"configurator", {"ports"}}, {"automatic", {}}});
        }
        return true;
    }

    // One entry for each port asked for, as "id=value", in the order of the requests.
    std::vector<std::string> asked;
    std::uint32_t kept = 554;
};

TEST(Rpc_set_configured, HandsAConfiguredValueToItsConfigurator)
{
    auto configurator = std::make_shared<Port_configurator>();
    auto manager = std::make_shared<keldo::cmp::Property_container_configuration_manager_safe>(std::in_place);
    manager->write()->add_configurator(configurator);
    keldo::cmp::Simple_property_container properties;
    // The reclaimer is given a pointer to the container, which is declared before it and so
    // outlives it. The properties are added only afterwards, so they have to be looked up at the
    // time of a set.
    keldo::cmp::Rpc_property_reclaimer reclaimer(
        manager, {keldo::cmp::Property_container_identity("cam1", "Camera"), &properties});
    keldo::cmp::msg::Rpc_manager rpc("Camera");

    Unsigned_property_definition_record configured("port", "Port", "", std::nullopt, 5000u);
    // Assigning the whole map drops the default "behavior" key and leaves the configurator's name
    // alone.
    configured.value_attributes() = {{"configurator", {"ports"}}};
    Unsigned_property_definition_record plain("other_port", "Port", "", std::nullopt, 6000u);
    properties.add_property("port", std::shared_ptr<keldo::cmp::Property>(configured.create_property()));
    properties.add_property("other_port", std::shared_ptr<keldo::cmp::Property>(plain.create_property()));
    // The reclaimer is passed for both records. It is the "configurator" value attribute, which
    // one of them lacks, that makes the difference.
    const auto set = [&](Unsigned_property_definition_record& record, const std::string& value)
    {
        proto::RPCRequest request;
        proto::RPCResponse response;
        request.set_method("set");
        request.add_args(record.id());
        request.add_args(value);
        EXPECT_TRUE(record.set_from_rpc(properties, request, rpc.make_call(request, &response), &reclaimer));
        return std::vector<std::string>(response.errors().begin(), response.errors().end());
    };

    EXPECT_TRUE(set(configured, "8554").empty());
    EXPECT_EQ(configurator->asked, std::vector<std::string>{"port=8554"});
    EXPECT_EQ(configured.value(), std::optional<std::uint32_t>(8554u));
    // The "automatic" key was written by the configurator and was not in the request, so the
    // record must have read the property back.
    EXPECT_EQ(configured.value_attributes(),
              (Property_attributes{{"automatic", {}}, {"configurator", {"ports"}}}));

    // 554 is the port the configurator keeps, so it answers false. That becomes an error in the
    // response, and the record stays at 8554.
    const auto refused = set(configured, "554");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("Unable to set or configure properties with ID's: port."), std::string::npos)
        << refused[0];
    EXPECT_EQ(configured.value(), std::optional<std::uint32_t>(8554u));

    // The text fails to parse before the configurator is asked, so it adds nothing to the list.
    const auto unparsable = set(configured, "x");
    ASSERT_EQ(unparsable.size(), 1u);
    EXPECT_NE(unparsable[0].find("Cannot parse property value 'x'"), std::string::npos);

    // Without a configurator the value is set here.
    EXPECT_TRUE(set(plain, "6001").empty());
    EXPECT_EQ(plain.value(), std::optional<std::uint32_t>(6001u));
    // The two entries are 8554 and the refused 554; neither "x" nor 6001 reached the configurator.
    EXPECT_EQ(configurator->asked.size(), 2u);
}

TEST(Split_comma_list, CutsAtEveryCommaWithoutTrimming)
{
    using keldo::cmp::prop::split_comma_list;
    using List = std::vector<std::string>;
    EXPECT_EQ(split_comma_list("1,2,3"), (List{"1", "2", "3"}));
    EXPECT_EQ(split_comma_list("1,,2"), (List{"1", "", "2"}));
    // The result has one part more than there are commas, so an empty text gives one empty part
    // and not an empty list.
    EXPECT_EQ(split_comma_list(""), (List{""}));
    EXPECT_EQ(split_comma_list("1, 2"), (List{"1", " 2"}));
    EXPECT_EQ(split_comma_list(",1,"), (List{"", "1", ""}));
}

} // namespace
