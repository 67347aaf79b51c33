#include "keldo/cmp/prop/credentials_property_group.h"

#include "keldo/auth/secret.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace
{

using keldo::Message_text;
using keldo::cmp::Property_id_to_value_map;
using keldo::cmp::Property_stored_values;
using keldo::cmp::Simple_property_container;
using Record = keldo::cmp::prop::Credentials_property_definition_record;
using Value = Record::Value;
namespace proto = keldo::pb::controlmessages::v1;

std::string username_of(const Simple_property_container& properties)
{
    return std::get<std::string>(properties.get_property("username")->get_value());
}
std::string password_of(const Simple_property_container& properties)
{
    return std::get<keldo::auth::Secret>(properties.get_property("password")->get_value()).text();
}

TEST(Credentials_property_group, AddsUsernameThenASecretPassword)
{
    Simple_property_container empty;
    Record(std::nullopt).add_definitions(empty);
    EXPECT_TRUE(empty.get_property_ids().empty());

    Simple_property_container properties;
    Record(Value{"admin", "7390"}).add_definitions(properties);
    EXPECT_EQ(properties.get_property_ids(), (std::vector<std::string>{"username", "password"}));
    const auto username = properties.get_property("username");
    const auto password = properties.get_property("password");
    EXPECT_EQ(username->display_name().str(), "Username");
    EXPECT_EQ(username->description().str(), "Username.");
    EXPECT_EQ(password->display_name().str(), "Password");
    EXPECT_EQ(password->description().str(), "Password.");
    EXPECT_EQ(username->value_type(), keldo::cmp::property_value_type::String);
    EXPECT_EQ(password->value_type(), keldo::cmp::property_value_type::Secret);
    EXPECT_FALSE(username->is_secret());
    EXPECT_TRUE(password->is_secret());
    EXPECT_EQ(username_of(properties), "admin");
    EXPECT_EQ(password_of(properties), "7390");
    EXPECT_EQ(username->valid_values(), nullptr);
    EXPECT_EQ(password->valid_values(), nullptr);
}

TEST(Credentials_property_group, AChoiceDescriptionOffersTheValueWithoutNamingThePassword)
{
    Simple_property_container properties;
    Record(Value{"admin", "7390"}, Message_text("From the camera list.")).add_definitions(properties);
    const auto* user_choices = properties.get_property("username")->valid_values();
    const auto* password_choices = properties.get_property("password")->valid_values();
    ASSERT_NE(user_choices, nullptr);
    ASSERT_NE(password_choices, nullptr);
    ASSERT_EQ(user_choices->entries().size(), 1u);
    ASSERT_EQ(password_choices->entries().size(), 1u);
    EXPECT_EQ(user_choices->entries()[0].name.str(), "admin");
    EXPECT_EQ(user_choices->entries()[0].description.str(), "From the camera list.");
    EXPECT_EQ(password_choices->entries()[0].name.str(), "");
    EXPECT_EQ(password_choices->entries()[0].description.str(), "From the camera list.");
    EXPECT_EQ(password_choices->entries()[0].value, keldo::cmp::Property_value(keldo::auth::Secret("7390")));
}

TEST(Credentials_property_group, CredentialsNeedBothTextsNonEmpty)
{
    const struct
    {
        std::optional<Value> value;
        bool used;
    } cases[] = {
        {Value{"admin", "7390"}, true},
        {Value{"admin", ""}, false},
        {Value{"", "7390"}, false},
        {std::nullopt, false},
    };
    for (const auto& c : cases)
    {
        const Record record(c.value);
        EXPECT_EQ(record.credentials(), c.used ? c.value : std::nullopt);
    }
}

Property_stored_values stored(std::vector<std::string> texts)
{
    return Property_stored_values{std::move(texts), {}};
}

TEST(Credentials_property_group, ReadsStoredValuesOnlyAsAPair)
{
    const struct
    {
        Property_id_to_value_map values;
        std::optional<Value> expected;
    } cases[] = {
        {{{"username", stored({"root"})}, {"password", stored({"pw"})}}, Value{"root", "pw"}},
        {{{"username", stored({"root"})}}, std::nullopt},
        {{{"password", stored({"pw"})}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
    {
        Record record(Value{"admin", "7390"});
        record.read_stored_value(c.values);
        EXPECT_EQ(record.value(), c.expected);
    }

    Record record(Value{"admin", "7390"});
    EXPECT_THROW(record.read_stored_value({{"username", stored({"root"})}, {"password", stored({})}}),
                 keldo::cmp::Bad_property_value);
}

TEST(Credentials_property_group, ReadsTheLiveValueAndCopiesBothPropertiesOrNone)
{
    Simple_property_container source;
    Record(Value{"admin", "7390"}).add_definitions(source);
    Record record;
    record.read_value(source);
    EXPECT_EQ(record.value(), (Value{"admin", "7390"}));

    Simple_property_container target;
    record.copy_properties(source, target);
    EXPECT_EQ(target.get_property_ids(), (std::vector<std::string>{"username", "password"}));
    EXPECT_EQ(target.get_property("password"), source.get_property("password"));

    Simple_property_container half;
    half.add_property("username", source.get_property("username"));
    record.read_value(half);
    EXPECT_EQ(record.value(), std::nullopt);
    Simple_property_container nothing;
    record.copy_properties(half, nothing);
    EXPECT_TRUE(nothing.get_property_ids().empty());
}

class Credentials_rpc_set : public ::testing::Test
{
  protected:
    Credentials_rpc_set() : rpc("Camera") { record.add_definitions(properties); }

    bool set(std::vector<std::string> args)
    {
        request.set_method("set");
        request.clear_args();
        for (auto& a : args)
            request.add_args(a);
        return record.set_from_rpc(properties, request, rpc.make_call(request, &response));
    }

    Record record{Value{"admin", "7390"}};
    Simple_property_container properties;
    keldo::cmp::msg::Rpc_manager rpc;
    proto::RPCRequest request;
    proto::RPCResponse response;
};

TEST_F(Credentials_rpc_set, SetsEitherPropertyAndKeepsItInTheValue)
{
    EXPECT_TRUE(set({"username", "operator"}));
    EXPECT_TRUE(set({"password", "n3w"}));
    EXPECT_EQ(username_of(properties), "operator");
    EXPECT_EQ(password_of(properties), "n3w");
    EXPECT_EQ(record.value(), (Value{"operator", "n3w"}));
    EXPECT_EQ(response.errors_size(), 0);
}

TEST_F(Credentials_rpc_set, TheMaskKeepsThePassword)
{
    EXPECT_TRUE(set({"password", keldo::cmp::pb::secret_value_mask()}));
    EXPECT_EQ(password_of(properties), "7390");
    EXPECT_EQ(record.value(), (Value{"admin", "7390"}));
}

TEST_F(Credentials_rpc_set, LeavesOtherPropertiesToOtherGroups)
{
    EXPECT_FALSE(set({"framerate", "25"}));
    EXPECT_FALSE(set({}));
    EXPECT_EQ(record.value(), (Value{"admin", "7390"}));
}

TEST_F(Credentials_rpc_set, ReportsAMissingValue)
{
    EXPECT_TRUE(set({"username"}));
    ASSERT_EQ(response.errors_size(), 1);
    EXPECT_NE(response.errors(0).find("No arg with index 1."), std::string::npos) << response.errors(0);
    EXPECT_EQ(username_of(properties), "admin");
}

TEST_F(Credentials_rpc_set, DoesNothingWithoutBothPropertiesOrAValue)
{
    record.set_value(std::nullopt);
    EXPECT_TRUE(set({"username", "operator"}));
    EXPECT_EQ(username_of(properties), "admin");

    Record other(Value{"admin", "7390"});
    Simple_property_container half;
    half.add_property("password", properties.get_property("password"));
    request.clear_args();
    request.add_args("password");
    request.add_args("n3w");
    EXPECT_TRUE(other.set_from_rpc(half, request, rpc.make_call(request, &response)));
    EXPECT_EQ(password_of(properties), "7390");
    EXPECT_EQ(response.errors_size(), 0);
}

// With a choice description the property accepts only its one valid value:
// another is refused on the call and nothing changes.
TEST(Credentials_rpc_set_listed, AValueOutsideTheChoiceIsReported)
{
    Record record(Value{"admin", "7390"}, Message_text("Known."));
    Simple_property_container properties;
    record.add_definitions(properties);
    keldo::cmp::msg::Rpc_manager rpc("Camera");
    proto::RPCRequest request;
    proto::RPCResponse response;
    request.set_method("set");
    request.add_args("username");
    request.add_args("operator");
    EXPECT_TRUE(record.set_from_rpc(properties, request, rpc.make_call(request, &response)));
    EXPECT_EQ(response.errors_size(), 1);
    EXPECT_EQ(username_of(properties), "admin");
    EXPECT_EQ(record.value(), (Value{"admin", "7390"}));
}

} // namespace
