#include "keldo/cmp/prop/property_definition_record.h"

#include "keldo/auth/secret.h"
#include "keldo/cmp/msg/rpc_manager.h"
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

TEST(Property_definition_record, MakesNoPropertyWithoutValue)
{
    const Unsigned_property_definition_record record("count", "Count", "How many.");
    EXPECT_EQ(record.create_property(), nullptr);
}

TEST(Property_definition_record, JoinsTheExtraTextAfterABlankLine)
{
    const Unsigned_property_definition_record plain("count", "Count", "How many.", std::nullopt, 3u);
    EXPECT_EQ(plain.create_property()->description().str(), "How many.");

    const Unsigned_property_definition_record extra("count", "Count", "How many.",
                                                    Message_text("At most ten."), 3u);
    const auto property = extra.create_property();
    EXPECT_EQ(property->description().str(), "How many.\n\nAt most ten.");
    EXPECT_EQ(property->display_name().str(), "Count");
    EXPECT_EQ(std::get<std::uint32_t>(property->get_value()), 3u);
    EXPECT_EQ(property->attributes().at("behavior"), std::vector<std::string>{"read_write"});
    EXPECT_FALSE(property->is_collection());
}

TEST(Property_definition_record, CarriesDependenciesAndAttributes)
{
    Unsigned_property_definition_record record("count", "Count", "", std::nullopt, 1u);
    record.dependencies().insert("mode");
    record.value_attributes()["unit"] = {"frames"};
    record.set_configuration_type("camera");
    const auto property = record.create_property();
    EXPECT_EQ(property->dependencies(), keldo::cmp::Property_dependencies{"mode"});
    EXPECT_EQ(property->get_value_attributes().at("unit"), std::vector<std::string>{"frames"});
    EXPECT_EQ(property->attributes().at("configuration_type"), std::vector<std::string>{"camera"});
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
    EXPECT_THROW(with_list->set_value(Property_value(3.0)), keldo::cmp::Bad_property_value);

    Double_property_definition_record repeated("rate", "Rate", "", std::nullopt, 2.0,
                                               {{2.0, "Two", ""}, {2.0, "Two again", ""}});
    EXPECT_THROW(repeated.create_property(), keldo::cmp::Bad_property_value_list);

    Double_property_definition_record outside("rate", "Rate", "", std::nullopt, 5.0, {{1.0, "One", ""}});
    EXPECT_THROW(outside.create_property(), keldo::cmp::Bad_property_value);

    Double_property_definition_record ranged("rate", "Rate", "", std::nullopt, 5.0);
    ranged.set_limits(0.0, 10.0, std::nullopt);
    const auto with_range = ranged.create_property();
    EXPECT_EQ(with_range->valid_values(), nullptr);
    with_range->set_value(Property_value(12.0));
    EXPECT_EQ(std::get<double>(with_range->get_value()), 10.0);
}

TEST(Property_definition_record, ReadsTheComponentsValueAndChoices)
{
    Text_property_definition_record record("mode", "Mode", "", std::nullopt, std::string("a"),
                                           {{"a", "A", ""}, {"b", "B", ""}});
    keldo::cmp::Simple_property_container properties;
    properties.add_property("mode", std::shared_ptr<keldo::cmp::Property>(record.create_property()));
    properties.get_property("mode")->set_value(Property_value(std::string("b")));

    Text_property_definition_record reader("mode", "Mode", "");
    reader.read_text_and_choices(properties);
    EXPECT_EQ(reader.value(), std::optional<std::string>("b"));
    ASSERT_EQ(reader.choices().size(), 2u);
    EXPECT_EQ(reader.choices()[0].value, "a");
    EXPECT_EQ(reader.choices()[1].display_text.str(), "B");

    const keldo::cmp::Simple_property_container empty;
    reader.read_text_and_choices(empty);
    EXPECT_FALSE(reader.value());
    EXPECT_TRUE(reader.choices().empty());

    Unsigned_property_definition_record wrong_type("mode", "Mode", "");
    EXPECT_THROW(wrong_type.read_unsigned_value(properties), std::bad_variant_access);
}

TEST(Property_definition_record, ReadsATextValueWithItsValueAttributes)
{
    keldo::cmp::Simple_property_container properties;
    Text_property_definition_record index("stream_index", "Stream Index", "", std::nullopt, std::string(""));
    index.value_attributes()["configurator"] = {"stream index"};
    properties.add_property("stream_index", std::shared_ptr<keldo::cmp::Property>(index.create_property()));
    properties.add_property("password",
                            std::make_shared<keldo::cmp::Property>(
                                "Password", "", Property_value(keldo::auth::Secret("hidden")),
                                keldo::cmp::Property_value_range(), keldo::cmp::Property_dependencies(),
                                keldo::cmp::Property_attributes(), keldo::cmp::Property_attributes(),
                                keldo::cmp::Property::single));
    properties.add_property("list",
                            std::make_shared<keldo::cmp::Property>(
                                "List", "", keldo::cmp::Property::collection,
                                keldo::cmp::property_value_type::String, keldo::cmp::Property_value_range(),
                                keldo::cmp::Property_dependencies(), keldo::cmp::Property_attributes(),
                                std::vector<Property_value>(), keldo::cmp::Property_attributes()));

    const auto reader = [](const char* id)
    {
        Text_property_definition_record record(id, "", "", std::nullopt, std::string("before"));
        record.value_attributes()["automatic"] = {};
        return record;
    };
    const keldo::cmp::Property_attributes before{{"automatic", {}}};

    // An empty text is a value.
    auto read = reader("stream_index");
    read.read_text_value(properties);
    EXPECT_EQ(read.value(), std::optional<std::string>(""));
    EXPECT_EQ(read.value_attributes(), (keldo::cmp::Property_attributes{{"configurator", {"stream index"}}}));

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
    try
    {
        empty.read_text_value(properties);
        ADD_FAILURE() << "read a property without values";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    for (const auto* unchanged : {&secret, &empty})
    {
        EXPECT_EQ(unchanged->value(), std::optional<std::string>("before"));
        EXPECT_EQ(unchanged->value_attributes(), before);
    }
}

struct Rpc_set : testing::Test
{
    Rpc_set() : rpc("Clock")
    {
        record.set_validator([](const double& f) { return f > 0.0; });
        properties.add_property("frequency", std::shared_ptr<keldo::cmp::Property>(record.create_property()));
    }

    bool set(std::vector<std::string> args)
    {
        request.set_method("set");
        request.clear_args();
        for (auto& a : args)
            request.add_args(a);
        return record.set_from_rpc(properties, request, rpc.make_call(request, &response));
    }
    double current() const { return std::get<double>(properties.get_property("frequency")->get_value()); }

    Double_property_definition_record record{"frequency", "Frequency", "", std::nullopt, 1.0};
    keldo::cmp::Simple_property_container properties;
    keldo::cmp::msg::Rpc_manager rpc;
    proto::RPCRequest request;
    proto::RPCResponse response;
};

TEST_F(Rpc_set, SetsTheValueAndReadsItBack)
{
    EXPECT_TRUE(set({"frequency", "2.5"}));
    EXPECT_EQ(current(), 2.5);
    EXPECT_EQ(record.value(), std::optional<double>(2.5));
    EXPECT_EQ(response.errors_size(), 0);
}

TEST_F(Rpc_set, LeavesOtherPropertiesToOtherRecords)
{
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
    record.set_value(std::nullopt);
    EXPECT_TRUE(set({"frequency", "4"}));
    EXPECT_EQ(current(), 1.0);
}

// A client sends back the mask it read for a secret: the value stays. For a
// text that is not secret the mask is an ordinary value.
TEST(Rpc_set_secret, TheMaskKeepsASecretAndIsAValueOfAPlainText)
{
    Text_property_definition_record secret{"password", "Password", "", std::nullopt, std::string("s3cr3t")};
    secret.attributes()["secret"] = {};
    Text_property_definition_record plain{"label", "Label", "", std::nullopt, std::string("x")};
    keldo::cmp::Simple_property_container properties;
    properties.add_property("password", std::shared_ptr<keldo::cmp::Property>(secret.create_property()));
    properties.add_property("label", std::shared_ptr<keldo::cmp::Property>(plain.create_property()));
    keldo::cmp::msg::Rpc_manager rpc("Camera");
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
    EXPECT_EQ(set(secret, "password", "n3w"), "n3w");
    EXPECT_EQ(set(plain, "label", "********"), "********");
}

TEST(Split_comma_list, CutsAtEveryCommaWithoutTrimming)
{
    using keldo::cmp::prop::split_comma_list;
    using List = std::vector<std::string>;
    EXPECT_EQ(split_comma_list("1,2,3"), (List{"1", "2", "3"}));
    EXPECT_EQ(split_comma_list("1,,2"), (List{"1", "", "2"}));
    EXPECT_EQ(split_comma_list(""), (List{""}));
    EXPECT_EQ(split_comma_list("1, 2"), (List{"1", " 2"}));
    EXPECT_EQ(split_comma_list(",1,"), (List{"", "1", ""}));
}

} // namespace
