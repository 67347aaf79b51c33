#include "keldo/cmp/empty_message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace keldo::cmp
{
namespace
{

// A message's own timestamp is set anew in place only while nobody else
// holds it: a timestamp that another message or a caller shares keeps its
// time.
TEST(Message_stamp, renews_only_a_timestamp_that_nobody_else_holds)
{
    Empty_message message;
    const std::int64_t made = message.get_synchronization_timestamp()->microseconds();
    const auto* const own = message.get_synchronization_timestamp().get();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    message.stamp_now();
    EXPECT_EQ(message.get_synchronization_timestamp().get(), own);
    EXPECT_GT(message.get_synchronization_timestamp()->microseconds(), made);

    const auto held = message.get_synchronization_timestamp();
    const std::int64_t held_time = held->microseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    message.stamp_now();
    EXPECT_NE(message.get_synchronization_timestamp(), held);
    EXPECT_EQ(held->microseconds(), held_time);
    EXPECT_GT(message.get_synchronization_timestamp()->microseconds(), held_time);

    Empty_message other;
    const auto shared = std::make_shared<const Message_synchronization_timestamp>(5);
    other.set_synchronization_timestamp(shared);
    other.stamp_now();
    EXPECT_EQ(shared->microseconds(), 5);
    EXPECT_GT(other.get_synchronization_timestamp()->microseconds(), 5);
}

} // namespace
} // namespace keldo::cmp
