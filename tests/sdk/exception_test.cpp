#include "keldo/exception.h"

#include <gtest/gtest.h>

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

} // namespace
