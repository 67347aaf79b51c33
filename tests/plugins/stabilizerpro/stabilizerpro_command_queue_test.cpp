// The command queue's capacity and sender, and the stop timers tick by tick.
#include "stabilizerpro_command_queue.h"
#include "stabilizerpro_test_support.h"

#include <gtest/gtest.h>

namespace
{

using namespace keldo::cmp::plg::stabilizerpro;
using keldo::ptc::stabilizerpro::Get_angles_builder;
using keldo::test::hex;

using keldo::ptc::stabilizerpro::make_camera_builder;

// Reads the entries without taking them out, so a test can look at the same queue again after more
// ticks.
std::vector<std::string> frames(const Stabilizerpro_command_queue& queue)
{
    std::vector<std::string> result;
    for (const auto& builder : queue.entries())
        result.push_back(hex(builder->build()));
    return result;
}

// The default capacity is 1000 and the size stays below it, so the 1000th push already drops the
// first builder.
TEST(Stabilizerpro_command_queue, keeps_fewer_than_its_capacity_dropping_the_oldest)
{
    Stabilizerpro_command_queue queue;
    std::vector<std::shared_ptr<Builder>> pushed;
    for (int i = 0; i < 1000; ++i)
    {
        // The indexes repeat after 17, so different builders make equal frames; the checks below
        // therefore compare pointers, not bytes.
        pushed.push_back(make_camera_builder(i % 17));
        queue.push(pushed.back());
    }
    const auto kept = queue.entries();
    ASSERT_EQ(kept.size(), 999u);
    EXPECT_EQ(kept.front(), pushed[1]);
    EXPECT_EQ(kept.back(), pushed[999]);
}

// 1,200 builders around a stop: the trim drops the oldest others, never the stop.
TEST(Stabilizerpro_command_queue, drops_the_frames_that_end_a_movement_last)
{
    // 100 + 2 + 1100 = 1202 builders for 999 places: 203 have to go, which are all 100 of the
    // first batch and the oldest 103 of the last. Both stops move up to the front.
    Stabilizerpro_command_queue queue;
    Builders before(100, make_camera_builder(12));
    Builders after(1100, make_camera_builder(13));
    queue.push(before);
    queue.push(Builders{make_camera_builder(2, true), make_camera_builder(5, true)});
    queue.push(after);
    const auto kept = queue.entries();
    ASSERT_EQ(kept.size(), 999u);
    EXPECT_TRUE(kept[0]->ends_movement());
    EXPECT_TRUE(kept[1]->ends_movement());
    EXPECT_EQ(hex(kept[2]->build()), "81 01 04 01 02 ff") << "all 100 of the first batch went";

    // With nothing but stops waiting, the oldest stop goes after all.
    Stabilizerpro_command_queue small(3);
    // Capacity 3 keeps two entries, so of the stops 0 to 4 only 3 and 4 remain.
    for (int i = 0; i < 5; ++i)
        small.push(make_camera_builder(i, true));
    EXPECT_EQ(frames(small), (std::vector<std::string>{"ff 01 01 00 00 00 02", "ff 01 00 80 00 00 81"}));
}

// The result is empty when nothing waits; otherwise it is the flag of the builder just sent, 1 for
// the camera frame and 0 for the angle request, which has a reply to wait for.
TEST(Stabilizerpro_command_queue, sends_one_builder_at_a_time_with_its_wait_flag)
{
    Stabilizerpro_command_queue queue;
    std::vector<std::string> sent;
    const auto connection = queue.send().connect([&](const std::shared_ptr<Builder>& builder)
                                                 { sent.push_back(hex(builder->build())); });
    // Connected second, so the recording slot has run before this one throws. The exception must
    // not leave send_next(), and the builder still counts as sent.
    const auto failing = queue.send().connect([](const std::shared_ptr<Builder>&)
                                              { throw std::runtime_error("write_some: broken"); });
    EXPECT_EQ(queue.send_next(), std::nullopt);
    queue.push(Builders{make_camera_builder(1), std::make_shared<Get_angles_builder>()});
    EXPECT_EQ(queue.send_next(), 1);
    EXPECT_EQ(queue.send_next(), 0);
    EXPECT_EQ(queue.send_next(), std::nullopt);
    EXPECT_EQ(sent, (std::vector<std::string>{"ff 01 00 20 00 00 21", "3e 3d 00 3d 00"}));
}

// Each call sends one frame. After a frame that expects a reply it waits for the reply lock, at
// most for the given time, and returns false when that runs out; the frame itself has gone out by
// then.
TEST(Stabilizerpro_command_queue, a_reply_held_too_long_delays_the_next_frame_only_by_the_wait)
{
    Stabilizerpro_command_queue queue;
    std::vector<std::string> sent;
    const auto connection = queue.send().connect([&](const std::shared_ptr<Builder>& builder)
                                                 { sent.push_back(hex(builder->build())); });
    std::timed_mutex reply_lock;
    queue.push(
        Builders{std::make_shared<Get_angles_builder>(), make_camera_builder(1), make_camera_builder(11)});
    // The lock is free here, so the wait after the angle request ends at once. The call must also
    // give the lock back, or the lock() below would block.
    EXPECT_TRUE(send_next_command(queue, reply_lock, std::chrono::milliseconds(50)));

    // Stands in for a reply that does not come: the lock stays taken during the next three calls.
    reply_lock.lock();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(send_next_command(queue, reply_lock, std::chrono::milliseconds(50))) << "no wait after 1";
    EXPECT_FALSE(send_next_command(queue, reply_lock, std::chrono::milliseconds(50)));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    queue.push(make_camera_builder(2));
    // The time-out before has left nothing behind that blocks: the stop goes out although the lock
    // is still held.
    EXPECT_TRUE(send_next_command(queue, reply_lock, std::chrono::milliseconds(50)));
    reply_lock.unlock();
    EXPECT_EQ(sent, (std::vector<std::string>{"3e 3d 00 3d 00", "ff 01 00 20 00 00 21", "81 09 04 47 ff",
                                              "ff 01 00 00 00 00 01"}));
}

// Ticks are counted by run_once() alone, so the test needs no clock.
TEST(Stabilizerpro_timeout_service, queues_a_channels_stop_on_the_third_tick_after_its_last_touch)
{
    auto queue = std::make_shared<Stabilizerpro_command_queue>();
    Stabilizerpro_timeout_service timeouts(queue);
    timeouts.touch(1);
    timeouts.run_once();
    timeouts.run_once();
    // Two ticks have passed; this touch starts the count again. Without that the stop would be
    // queued on the next tick.
    timeouts.touch(1);
    timeouts.run_once();
    timeouts.run_once();
    EXPECT_EQ(queue->size(), 0u) << "a touch postpones the stop";
    timeouts.run_once();
    ASSERT_EQ(frames(*queue), std::vector<std::string>{"ff 01 00 00 00 00 01"});
    EXPECT_TRUE(queue->entries().front()->ends_movement());
    // The stop has ended the channel's count, so twice the usual number of ticks adds nothing
    // until the next touch.
    for (int i = 0; i < 6; ++i)
        timeouts.run_once();
    EXPECT_EQ(queue->size(), 1u) << "a stop is queued once";

    // Each channel its own stop; 2 and the others none.
    for (const std::int32_t channel : {0, 2, 3, 4, 7, 15})
        timeouts.touch(channel);
    for (int i = 0; i < 3; ++i)
        timeouts.run_once();
    // The first entry is still the stop of channel 1, as nothing sends from this queue. The six
    // touches add four frames: three camera stops and, for channel 15, the frame that the BACK
    // button makes.
    EXPECT_EQ(frames(*queue), (std::vector<std::string>{"ff 01 00 00 00 00 01", "ff 01 00 00 00 00 01",
                                                        "ff 01 00 00 00 00 01", "ff 01 00 00 00 00 01",
                                                        "3e 1f 06 25 01 1f 01 00 00 00 21"}));
    // Valid channels are 0 to 15; 16 is the first one past the end.
    EXPECT_THROW(timeouts.touch(16), std::out_of_range);
    EXPECT_THROW(timeouts.touch(-1), std::out_of_range);
}

// Disabling holds the stop back but does not forget the touch, which was made while the channel
// was disabled.
TEST(Stabilizerpro_timeout_service, a_disabled_channel_sends_nothing_while_disabled)
{
    auto queue = std::make_shared<Stabilizerpro_command_queue>();
    Stabilizerpro_timeout_service timeouts(queue);
    timeouts.set_enabled(15, false);
    timeouts.touch(15);
    for (int i = 0; i < 10; ++i)
        timeouts.run_once();
    EXPECT_EQ(queue->size(), 0u);
    // It stayed active, so its stop follows once it is enabled.
    timeouts.set_enabled(15, true);
    for (int i = 0; i < 3; ++i)
        timeouts.run_once();
    EXPECT_EQ(frames(*queue), std::vector<std::string>{"3e 1f 06 25 01 1f 01 00 00 00 21"});
}

// Roll has one timer without channels, and it takes five ticks where a channel takes three.
TEST(Stabilizerpro_timeout_service_roll, queues_the_neutral_frame_on_the_fifth_tick)
{
    auto queue = std::make_shared<Stabilizerpro_command_queue>();
    Stabilizerpro_timeout_service_roll roll(queue);
    roll.touch();
    for (int i = 0; i < 4; ++i)
        roll.run_once();
    EXPECT_EQ(queue->size(), 0u);
    roll.run_once();
    // All flags and speeds are zero, unlike the frame for a Stop command, whose three flags are
    // 01.
    ASSERT_EQ(frames(*queue),
              std::vector<std::string>{"ff 01 0f 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"});
    // Marked like the other stops, so a full queue drops it last.
    EXPECT_TRUE(queue->entries().front()->ends_movement());
    for (int i = 0; i < 10; ++i)
        roll.run_once();
    EXPECT_EQ(queue->size(), 1u);
}

} // namespace
