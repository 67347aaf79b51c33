/*
 * Checks that a Simple_scheduler_output built from a moved map hands out the same entries through
 * outputs(), including when there are none.
 */
#include "keldo/sch/base/simple_scheduler_output.h"

#include "keldo/cmp/empty_message.h"

#include <gtest/gtest.h>

namespace
{

using keldo::sch::Scheduler_output;
using keldo::sch::base::Simple_scheduler_output;

TEST(Simple_scheduler_output, TakesTheMapOver)
{
    Scheduler_output::Output_map map;
    const auto message = std::make_shared<keldo::cmp::Empty_message>();
    map.emplace("out", message);
    const std::shared_ptr<const Scheduler_output> record =
        std::make_shared<Simple_scheduler_output>(std::move(map));
    EXPECT_TRUE(map.empty());
    ASSERT_EQ(record->outputs().size(), 1u);
    EXPECT_EQ(record->outputs().at("out"), message);
    // The local pointer and the record's entry make 2; an entry left behind in a copied map would
    // make it 3.
    EXPECT_EQ(message.use_count(), 2);
}

TEST(Simple_scheduler_output, EmptyMapGivesEmptyOutputs)
{
    Scheduler_output::Output_map map;
    const Simple_scheduler_output record(std::move(map));
    EXPECT_TRUE(record.outputs().empty());
}

} // namespace
