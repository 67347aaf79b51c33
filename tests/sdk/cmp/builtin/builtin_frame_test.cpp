/*
 * Calls four small helpers for builtin components directly, without a pipeline: adding a record's
 * property to a container, a flag that is taken once, a checked cast to a signed 32-bit index, and
 * a guard that refuses construction from stored values.
 */
#include "keldo/cmp/builtin/builtin_frame.h"

#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"
#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

namespace
{

using namespace keldo::cmp::builtin;

TEST(Property_group, AddsTheRecordsProperty)
{
    keldo::cmp::Simple_property_container owner;
    add_property_group<keldo::cmp::prop::Branch>(owner, keldo::cmp::prop::branch_property_definition(4));
    EXPECT_EQ(owner.get_property("branch")->get_value(), keldo::cmp::Property_value(std::uint32_t{4}));

    // An empty definition adds nothing and raises nothing, so "branch" stays the only id.
    add_property_group<keldo::cmp::prop::Stream_index>(
        owner, keldo::cmp::prop::stream_index_property_definition({}));
    EXPECT_EQ(owner.get_property_ids(), std::vector<std::string>{"branch"});
}

TEST(Property_group, ARecordThatFailsIsLoggedAndLeftOut)
{
    // Captured before the call: the helper returns normally on a refused value, so the log and the
    // absent property are the only signs of failure.
    keldo::test::Captured_log log;
    keldo::cmp::Simple_property_container owner;
    auto policy = keldo::cmp::prop::data_processing_policy_property_definition(0);
    policy.set_value(std::string("merge"));
    add_property_group<keldo::cmp::prop::Data_processing_policy>(owner, policy);
    EXPECT_TRUE(owner.get_property_ids().empty());
    EXPECT_EQ(keldo::test::count_lines(
                  log, "Error",
                  "Could not create properties for 'class keldo::cmp::prop::Data_processing_policy': "
                  "keldo::cmp: The value of property 'Data Processing Policy' is not valid."),
              1);
}

TEST(First_time_flag, IsTakenOnceUntilCleared)
{
    First_time_flag flag;
    EXPECT_TRUE(flag.take());
    EXPECT_FALSE(flag.take());
    flag.clear();
    EXPECT_TRUE(flag.take());
}

TEST(To_int32, RefusesIndicesBeyondTheSignedRange)
{
    // 2147483647 is the largest signed 32-bit value; one more has to throw instead of wrapping
    // round to a negative index.
    EXPECT_EQ(to_int32(2147483647u), 2147483647);
    EXPECT_THROW(to_int32(2147483648u), keldo::Bad_cast_to);
}

TEST(Refuse_stored_values, OnlyWhenValuesAreGiven)
{
    const keldo::cmp::Component_info info("test::T", {}, {}, 2, "T", "", {}, "");
    EXPECT_NO_THROW(refuse_stored_values(nullptr, info));
    // The map is empty, yet it is refused: the pointer decides, not the number of values.
    const keldo::cmp::Property_id_to_value_map values;
    EXPECT_THROW(refuse_stored_values(&values, info),
                 keldo::cmp::Component_construction_from_properties_not_supported);
}

} // namespace
