/*
 * Pins down the basic contract of the message classes: type names, timestamps, null handling,
 * lookup in compound messages and checked casts. The tests build messages directly and compare
 * pointers where sharing matters, and values or exception types elsewhere.
 */
#include "keldo/cmp/compound_message.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <gtest/gtest.h>

namespace keldo::cmp
{
namespace
{

TEST(Message, type_names)
{
    EXPECT_EQ(message_type::any(), "any");
    EXPECT_EQ(Empty_message().get_type(), "empty");
    EXPECT_EQ(Compound_message().get_type(), "compound");
    // An unguarded message accepts a null container, unlike the guarded one.
    EXPECT_EQ(msg::Base_type_message(nullptr).get_type(), "base_type");
    EXPECT_EQ(msg::Base_type_safe_message(std::make_shared<msg::Base_type_safe>()).get_type(),
              "base_type_safe");
    EXPECT_EQ(&Empty_message().get_type(), &message_type::empty()); // one static text
}

TEST(Message, starts_unsent_with_a_fresh_timestamp)
{
    const Empty_message first;
    const Empty_message second;
    ASSERT_NE(first.get_synchronization_timestamp(), nullptr);
    EXPECT_TRUE(first.get_source_id().empty());
    // Written as "not earlier" because both messages may be made within the same clock tick.
    EXPECT_FALSE(*second.get_synchronization_timestamp() < *first.get_synchronization_timestamp());
    EXPECT_NE(first.get_synchronization_timestamp(), second.get_synchronization_timestamp());
}

TEST(Message, a_derived_message_can_share_its_input_timestamp)
{
    const Empty_message input;
    Empty_message output;
    // The pointer itself is shared, not the time copied, so input and output can be matched by
    // identity.
    output.set_synchronization_timestamp(input.get_synchronization_timestamp());
    EXPECT_EQ(output.get_synchronization_timestamp(), input.get_synchronization_timestamp());
    EXPECT_THROW(output.set_synchronization_timestamp(nullptr), Invalid_pointer);
}

TEST(Base_type_safe_message, refuses_a_null_container_and_shares_a_guarded_one)
{
    EXPECT_THROW(msg::Base_type_safe_message(nullptr), Invalid_pointer);
    const auto safe = std::make_shared<msg::Base_type_safe>();
    const msg::Base_type_safe_message message(safe);
    // The write access is a temporary that ends with this statement, which frees the lock for the
    // read below. The change is made after the message was built and must still be visible through
    // it.
    safe->write()->set_sourceid("camera");
    EXPECT_EQ(message.get_base_type_safe()->read()->sourceid(), "camera");
}

TEST(Compound_message, add_and_look_up)
{
    Compound_message compound;
    const auto first = std::make_shared<const Empty_message>();
    compound.add("video", first);
    EXPECT_THROW(compound.add("video", std::make_shared<const Empty_message>()), cntr::Map_insertion_failure);
    EXPECT_THROW(compound.add("audio", nullptr), Invalid_pointer);
    EXPECT_EQ(compound.get("video"), first);
    // Neither the duplicate key nor the null message may leave an entry behind.
    EXPECT_EQ(compound.messages().size(), 1u);
    // EXPECT_THROW would check just the type; the catch also compares the text, which must quote
    // the missing key.
    try
    {
        compound.get("gps");
        FAIL() << "no exception";
    }
    catch (const Message_not_found& e)
    {
        EXPECT_STREQ(e.what(), "keldo::cmp: No message found with key \"gps\".");
    }
}

TEST(Message_cast, to_the_concrete_class)
{
    const std::shared_ptr<const Message> message = std::make_shared<const Empty_message>();
    EXPECT_NE(message_cast<Empty_message>(message), nullptr);
    EXPECT_THROW(message_cast<Compound_message>(message), Bad_down_cast);
    // Null is told apart from a wrong class by its own exception.
    EXPECT_THROW(message_cast<Empty_message>(nullptr), Invalid_pointer);
}

} // namespace
} // namespace keldo::cmp
