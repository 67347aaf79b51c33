#include "keldo/build_info.h"

#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cctype>

namespace
{

TEST(Build_info, the_first_day_of_2000_is_version_0_1_1)
{
    const auto t = keldo::make_commit_time(946684800); // 2000-01-01 00:00:00 UTC
    EXPECT_EQ(keldo::commit_time_text(t), "2000-01-01T00:00:00");
    EXPECT_EQ(keldo::make_sdk_version(t), (keldo::Sdk_version{0, 1, 1}));
    EXPECT_EQ(keldo::to_string(keldo::make_sdk_version(t)), "0.1.1");
}

TEST(Build_info, a_commit_time_before_2000_throws_bad_cast_to)
{
    const auto t = keldo::make_commit_time(946684799); // 1999-12-31 23:59:59 UTC
    EXPECT_EQ(keldo::commit_time_text(t), "1999-12-31T23:59:59");
    EXPECT_THROW(keldo::make_sdk_version(t), keldo::Bad_cast_to);
    EXPECT_THROW(keldo::make_sdk_version(keldo::make_commit_time(0)), keldo::Bad_cast_to);
}

TEST(Build_info, the_delivered_build_is_22_2_11)
{
    const auto t = keldo::make_commit_time(1644586379);
    EXPECT_EQ(keldo::commit_time_text(t), "2022-02-11T13:32:59");
    EXPECT_EQ(keldo::to_string(keldo::make_sdk_version(t)), "22.2.11");
}

TEST(Build_info, short_commit_id_takes_nine_characters_or_all_of_a_shorter_id)
{
    EXPECT_EQ(keldo::make_short_commit_id("abcde"), "abcde");
    EXPECT_EQ(keldo::make_short_commit_id("0123456789abcdef0123456789abcdef01234567"), "012345678");
    EXPECT_EQ(keldo::make_short_commit_id(""), "");
}

TEST(Build_info, accessors_give_this_build_s_values)
{
    EXPECT_FALSE(keldo::build_branch().empty());
    const auto& id = keldo::build_commit_id();
    EXPECT_EQ(id.size(), 40u);
    for (const char c : id)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << id;
    EXPECT_EQ(keldo::build_commit_id_short(), id.substr(0, 9));
    EXPECT_EQ(&keldo::build_commit_id_short(), &keldo::build_commit_id_short());
    // The build always supplies a valid time, so the version never throws.
    const auto& v = keldo::sdk_version();
    EXPECT_EQ(v, keldo::make_sdk_version(keldo::build_commit_time()));
    EXPECT_GE(v.minor, 1u);
    EXPECT_LE(v.minor, 12u);
    EXPECT_GE(v.patch, 1u);
    EXPECT_LE(v.patch, 31u);
    EXPECT_EQ(keldo::build_commit_time().time_of_day().fractional_seconds(), 0);
}

} // namespace
