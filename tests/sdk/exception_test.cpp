#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace
{

TEST(Exception, what_joins_category_and_message)
{
    EXPECT_STREQ(keldo::Invalid_pointer().what(), "keldo: Pointer is null.");
    EXPECT_STREQ(keldo::util::bus::Invalid_receiver_node_id(7).what(),
                 "keldo::util::bus: The node ID \"7\"is not associated with a receiver node.");
    EXPECT_STREQ(keldo::util::Validation_exception(keldo::Message_text("")).what(), "keldo::util: ");
}

TEST(Exception, long_messages_are_cut_at_999_characters)
{
    const std::string long_text(2000, 'a');
    const auto m = keldo::format("%s", long_text);
    EXPECT_EQ(m.text.size(), 999u);
    EXPECT_FALSE(m.literal);
    EXPECT_EQ(std::string(keldo::util::Validation_exception(m).what()).size(), 999u);
}

TEST(Exception, hierarchy_catches_through_every_base)
{
    const std::string expected = "keldo: Second already present.";
    try { throw keldo::Second_already_present(); }
    catch (const keldo::Bijection_exception& e) { EXPECT_EQ(e.what(), expected); }
    try { throw keldo::Second_already_present(); }
    catch (const keldo::Exception& e) { EXPECT_EQ(e.what(), expected); }
    try { throw keldo::Second_already_present(); }
    catch (const std::exception& e) { EXPECT_EQ(e.what(), expected); }
}

TEST(Exception, copies_keep_every_text)
{
    const keldo::Bad_enum_storage_string original("System_v3");
    const keldo::Bad_enum_storage_string copy = original;
    EXPECT_STREQ(copy.what(), "keldo: Unable to convert 'System_v3' to enum value.");
    EXPECT_EQ(copy.category(), "keldo");
    EXPECT_FALSE(copy.message().literal);
    EXPECT_TRUE(keldo::Invalid_pointer().message().literal);
}

TEST(Exception, null_message_text_throws_invalid_pointer)
{
    const char* null_text = nullptr;
    EXPECT_THROW(keldo::Message_text{null_text}, keldo::Invalid_pointer);
}

void expect_texts(const keldo::Exception& e, const std::string& category, const std::string& message, bool literal)
{
    EXPECT_EQ(e.category(), category);
    EXPECT_EQ(e.message().text, message);
    EXPECT_EQ(e.message().literal, literal);
    EXPECT_EQ(std::string(e.what()), category + ": " + message);
}

TEST(Exception, every_class_of_the_table_has_its_category_and_message)
{
    expect_texts(keldo::Invalid_pointer(), "keldo", "Pointer is null.", true);
    expect_texts(keldo::First_already_present(), "keldo", "First already present.", true);
    expect_texts(keldo::Second_already_present(), "keldo", "Second already present.", true);
    expect_texts(keldo::Singleton_registered_twice("keldo::log::Logger"), "keldo",
                 "Singleton 'keldo::log::Logger' registered twice.", false);
    expect_texts(keldo::Bad_cast_to(), "keldo", "Cast to failed.", true);
    expect_texts(keldo::Bad_down_cast(), "keldo", "Downcast failed.", true);
    expect_texts(keldo::Bad_enum_storage_string("x"), "keldo", "Unable to convert 'x' to enum value.", false);
    expect_texts(keldo::util::Validation_exception(keldo::format("Invalid uri-query '%s'.", "a")), "keldo::util",
                 "Invalid uri-query 'a'.", false);
    expect_texts(keldo::util::Filesystem_exception(keldo::format("Cannot create destination directory \"%s\".", "/d")),
                 "keldo::util", "Cannot create destination directory \"/d\".", false);
    expect_texts(keldo::cmp::Bad_property_value_storage_string("abc", "Int"), "keldo::cmp",
                 "\"abc\" is not a valid representation of a Int property value.", false);
    expect_texts(keldo::cmp::pb::man::Invalid_pipeline_component_definition(), "keldo::cmp::pb::man",
                 "Invalid keldo::pb::controlmessages::v1::PipelineComponentDefinition.", true);
    expect_texts(keldo::cmp::pb::Invalid_protobuf_property(), "keldo::cmp::pb",
                 "Invalid keldo::pb::controlmessages::v1::Property.", true);
    expect_texts(keldo::msg::controlmessages::v1::Invalid_pipeline(), "keldo::msg::controlmessages::v1",
                 "Invalid keldo::pb::controlmessages::v1::Pipeline.", true);
    expect_texts(keldo::cmp::Bad_property_type(), "keldo::cmp", "Wrong property type.", true);
    expect_texts(keldo::cmp::Bad_property_value_type(), "keldo::cmp", "Wrong property value type.", true);
    expect_texts(keldo::cmp::Bad_property_value(), "keldo::cmp", "Property value is not valid.", true);
    expect_texts(keldo::cmp::Bad_property_value("Width"), "keldo::cmp", "The value of property 'Width' is not valid.",
                 false);
    expect_texts(keldo::cmp::Bad_property_value_list(), "keldo::cmp", "Property value list is not valid.", true);
    expect_texts(keldo::cmp::Component_construction_from_properties_not_supported("keldo::cmp", "Clock", "c1"),
                 "keldo::cmp", "Component 'Clock' with ID 'c1' does not support construction from properties.",
                 false);
    expect_texts(keldo::cmp::Bad_message_type_set(), "keldo::cmp", "Message type set is not valid.", true);
    expect_texts(keldo::cmp::Message_not_found("k"), "keldo::cmp", "No message found with key \"k\".", false);
    expect_texts(keldo::cntr::Map_insertion_failure(), "keldo::cntr", "Map insertion failed.", true);
    expect_texts(keldo::cntr::Set_insertion_failure(), "keldo::cntr", "Set insertion failed.", true);
    expect_texts(keldo::util::bus::Invalid_receiver_node_id(4294967295u), "keldo::util::bus",
                 "The node ID \"4294967295\"is not associated with a receiver node.", false);
}

TEST(Exception, bases_of_the_table)
{
    static_assert(std::is_base_of_v<keldo::Bijection_exception, keldo::First_already_present>);
    static_assert(std::is_base_of_v<keldo::Bad_cast, keldo::Bad_cast_to>);
    static_assert(std::is_base_of_v<keldo::Bad_cast, keldo::Bad_down_cast>);
    static_assert(std::is_base_of_v<keldo::Enum_info_exception, keldo::Bad_enum_storage_string>);
    static_assert(std::is_base_of_v<std::exception, keldo::Exception>);
    // A literal class fixes its message: it cannot be built from another text.
    static_assert(!std::is_constructible_v<keldo::First_already_present, keldo::Message_text>);
    static_assert(!std::is_constructible_v<keldo::Invalid_pointer, keldo::Message_text>);
    try { throw keldo::Bad_cast_to(); }
    catch (const keldo::Bad_cast& e) { EXPECT_STREQ(e.what(), "keldo: Cast to failed."); }
}

TEST(Format, takes_one_to_seven_texts)
{
    EXPECT_EQ(keldo::format("%s", "a").text, "a");
    EXPECT_EQ(keldo::format("%s-%s", "a", std::string("b")).text, "a-b");
    EXPECT_EQ(keldo::format("%s%s%s", "a", "b", "c").text, "abc");
    EXPECT_EQ(keldo::format("%s%s%s%s", "a", "b", "c", "d").text, "abcd");
    EXPECT_EQ(keldo::format("%s%s%s%s%s", "a", "b", "c", "d", "e").text, "abcde");
    EXPECT_EQ(keldo::format("%s%s%s%s%s%s", "a", "b", "c", "d", "e", "f").text, "abcdef");
    EXPECT_EQ(keldo::format("%s%s%s%s%s%s%s", "a", "b", "c", "d", "e", "f", "g").text, "abcdefg");
    EXPECT_EQ(keldo::format("%s: %s", keldo::Message_text("x"), "y").text, "x: y");
}

TEST(Format, output_of_exactly_999_characters_is_kept_whole)
{
    const std::string text(999, 'b');
    EXPECT_EQ(keldo::format("%s", text).text, text);
    EXPECT_EQ(keldo::format("%s!", text).text, text);
    EXPECT_EQ(keldo::format("%s", std::string(998, 'c')).text.size(), 998u);
}

TEST(Message_text, fixed_texts_are_literal)
{
    const keldo::Message_text fixed("fixed");
    EXPECT_TRUE(fixed.literal);
    EXPECT_EQ(fixed.str(), "fixed");
    EXPECT_FALSE(keldo::format("%s", "x").literal);
    EXPECT_EQ(keldo::format("%s", "x"), keldo::Message_text(std::string("x"), false));
}

} // namespace
