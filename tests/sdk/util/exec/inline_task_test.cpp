#include "keldo/util/exec/inline_task.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>

namespace
{

using keldo::util::exec::Basic_inline_task;

// Counts its live copies through the shared counter.
struct Counted
{
    explicit Counted(std::shared_ptr<int> runs) : runs(std::move(runs)) {}
    void operator()() const { ++*runs; }
    std::shared_ptr<int> runs;
};

struct Large : Counted
{
    using Counted::Counted;
    std::array<char, 256> padding{};
};

TEST(Inline_task, KeepsSmallCallablesInsideAndLargeOnesOnTheHeap)
{
    static_assert(Basic_inline_task<32>::stores_inline<Counted>());
    static_assert(!Basic_inline_task<32>::stores_inline<Large>());

    for (const bool large : {false, true})
    {
        auto runs = std::make_shared<int>(0);
        Basic_inline_task<32> task =
            large ? Basic_inline_task<32>(Large(runs)) : Basic_inline_task<32>(Counted(runs));
        ASSERT_TRUE(task);
        task();
        Basic_inline_task<32> moved(std::move(task));
        EXPECT_FALSE(task);
        moved();
        Basic_inline_task<32> assigned;
        assigned = std::move(moved);
        assigned();
        EXPECT_EQ(*runs, 3) << large;
        // Only the task holds the callable, which goes with it.
        EXPECT_EQ(runs.use_count(), 2) << large;
        assigned.reset();
        EXPECT_EQ(runs.use_count(), 1) << large;
    }
}

TEST(Inline_task, AnEmptyTaskThrowsLikeAnEmptyFunction)
{
    Basic_inline_task<32> task;
    EXPECT_FALSE(task);
    EXPECT_THROW(task(), std::bad_function_call);
}

} // namespace
