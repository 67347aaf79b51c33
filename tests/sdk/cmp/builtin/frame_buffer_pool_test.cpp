#include "keldo/cmp/builtin/frame_buffer_pool.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

using cmp::builtin::Frame_buffer_pool;
namespace pbc = pb::container::v1;

constexpr std::size_t frame_size = 3 << 20;

// A frame of the pool as a grabber makes one: its bytes copied into a buffer
// of the pool, in a container of the pool.
std::shared_ptr<pbc::BaseType> frame(Frame_buffer_pool& pool, char fill, std::size_t size = frame_size)
{
    const std::string bytes(size, fill);
    cmp::builtin::Base_type_builder builder("1", pool.container());
    builder.add_data_bytes(pool.copy_of(bytes.data(), bytes.size()));
    return builder.take_container();
}

const char* bytes_of(const pbc::BaseType& container) { return container.data(0).buffer().data(); }

// A frame let go of, on whatever thread, gives its memory to the next frame,
// which holds its own bytes there; a frame still held keeps its own.
TEST(Frame_buffer_pool, a_later_frame_is_filled_into_the_memory_an_earlier_one_gave_back)
{
    const auto pool = Frame_buffer_pool::make();
    auto first = frame(*pool, 'a');
    const char* const memory = bytes_of(*first);
    auto held = frame(*pool, 'b');
    EXPECT_NE(bytes_of(*held), memory);
    // The last holder lets go on another thread, as a receiver does.
    std::thread([frame = std::move(first)]() mutable { frame.reset(); }).join();
    EXPECT_EQ(pool->kept(), 1u);
    const auto second = frame(*pool, 'c');
    EXPECT_EQ(bytes_of(*second), memory);
    EXPECT_EQ(second->data(0).buffer(), std::string(frame_size, 'c'));
    EXPECT_EQ(held->data(0).buffer(), std::string(frame_size, 'b'));
    EXPECT_EQ(pool->kept(), 0u);
}

// What comes back is kept by its size: a buffer that a coder replaced with a
// small picture goes, a larger frame's buffer does not fill a smaller one's
// place in vain, and at most the pool's number of buffers is kept.
TEST(Frame_buffer_pool, keeps_only_buffers_worth_keeping_and_no_more_than_its_number)
{
    struct Row
    {
        const char* name;
        std::size_t replaced_by;
        std::size_t kept;
    };
    const Row rows[] = {
        {"a frame as it came", 0, 1},
        {"a frame a coder replaced with a small picture", 30000, 0},
        {"a frame a coder replaced with a large one", 2 << 20, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto pool = Frame_buffer_pool::make();
        auto container = frame(*pool, 'a');
        if (row.replaced_by > 0)
            container->mutable_data(0)->set_buffer(std::string(row.replaced_by, 'j'));
        container.reset();
        EXPECT_EQ(pool->kept(), row.kept);
    }

    const auto pool = Frame_buffer_pool::make(2);
    std::vector<std::shared_ptr<pbc::BaseType>> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(frame(*pool, 'a'));
    frames.clear();
    EXPECT_EQ(pool->kept(), 2u);
    // A frame larger than every buffer kept gets one of its own.
    const auto larger = frame(*pool, 'l', 2 * frame_size);
    EXPECT_EQ(pool->kept(), 2u);
    EXPECT_EQ(larger->data(0).buffer().size(), 2 * frame_size);
}

// A run's end frees what is kept and what its frames still held downstream
// give back later; the next run's frames are kept again.
TEST(Frame_buffer_pool, keeps_nothing_of_a_run_that_has_ended)
{
    const auto pool = Frame_buffer_pool::make();
    auto kept = frame(*pool, 'a');
    auto downstream = frame(*pool, 'b');
    kept.reset();
    EXPECT_EQ(pool->kept(), 1u);
    pool->end_run();
    EXPECT_EQ(pool->kept(), 0u);
    downstream.reset();
    EXPECT_EQ(pool->kept(), 0u);

    frame(*pool, 'c').reset();
    EXPECT_EQ(pool->kept(), 1u);
}

// The pool lives as long as the frames that return to it.
TEST(Frame_buffer_pool, a_frame_outliving_its_grabbers_pool_returns_safely)
{
    auto pool = Frame_buffer_pool::make();
    auto container = frame(*pool, 'a');
    const std::weak_ptr<Frame_buffer_pool> watched = pool;
    pool.reset();
    EXPECT_FALSE(watched.expired());
    container.reset();
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace keldo::test
