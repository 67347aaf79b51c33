/*
 * Checks how bus traffic is counted per sender and receiver in time windows and turned into rates
 * per second. Deliveries are recorded in the computer's open window; update closes that window
 * once the interval has passed and publishes it, and fill_connection_statistics joins the last
 * published window with the names held by the provider. The first update opens the first window,
 * so messages that should count must be recorded after it. Most tests pass update invented times
 * based on t0 and need no waiting; the last one runs on the real timer.
 */
#include "keldo/exception.h"
#include "keldo/util/bus/connection_statistics.h"
#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/key_node_id_provider.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/path_based_statistics.h"
#include "keldo/util/bus/simple_statistics_computer.h"
#include "keldo/util/bus/synchronous_message_scheduler.h"
#include "keldo/util/period_timer.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
namespace pt = boost::posix_time;
using keldo::pb::controlmessages::v1::GetConnectionStatisticsResponseMessage;
using keldo::test::wait_until;
using keldo::util::bus::Node_id;

// A message of the test bus: its size is its text's length.
using Text = std::shared_ptr<const std::string>;

struct Text_size
{
    // A null text is still a message, of zero bytes, and must not be dereferenced.
    std::uint64_t operator()(const Text& text) const { return text ? text->size() : 0; }
};

struct Node_key
{
    std::string name;
    std::string pipe;
    // Part of the identity, so two keys with equal names but different kinds are different nodes.
    // These tests use 1 for a source and 0 for a sink.
    int kind;
    bool operator==(const Node_key& other) const
    {
        return std::tie(name, pipe, kind) == std::tie(other.name, other.pipe, other.kind);
    }
};

struct Node_key_hash
{
    std::size_t operator()(const Node_key& key) const
    {
        // Uses the same three fields as operator==, since equal keys must have equal hashes. The
        // shift keeps a name and a pipe with the same text from cancelling out in the exclusive
        // or.
        return std::hash<std::string>()(key.name) ^ (std::hash<std::string>()(key.pipe) << 1) ^
               static_cast<std::size_t>(key.kind);
    }
};

using Window =
    keldo::util::bus::Path_based_statistics<Node_id, keldo::util::bus::Simple_path_statistics<Text_size>>;
using Computer = keldo::util::bus::Simple_statistics_computer<Window>;
using Provider = keldo::util::bus::Key_node_id_provider<Node_key, Node_key_hash>;

struct Text_type
{
    // One type for everything is enough here, because the tests address receivers directly and set
    // no routes.
    int operator()(const Text&) const { return 0; }
};
using Bus = keldo::util::bus::Message_bus<Text, int, Text_type, Provider, Computer,
                                          keldo::util::bus::Synchronous_message_scheduler>;

const pt::ptime t0(boost::gregorian::date(2026, 3, 1), pt::hours(12));

Text text_of_size(std::size_t size)
{
    return std::make_shared<const std::string>(size, 'x');
}

// The entries of a response by (source, sink) name.
std::map<std::pair<std::string, std::string>, keldo::pb::controlmessages::v1::ConnectionStatistics>
entries_of(const GetConnectionStatisticsResponseMessage& response)
{
    std::map<std::pair<std::string, std::string>, keldo::pb::controlmessages::v1::ConnectionStatistics>
        entries;
    // Pipes are not part of the map's key, so two connections between the same pair of components
    // would collapse into one entry. Keep the component names distinct in tests that use this.
    for (const auto& entry : response.connectionstatistics())
        entries[{entry.sourcecomponentname(), entry.sinkcomponentname()}] = entry;
    return entries;
}

TEST(Simple_statistics_computer, counts_into_windows_that_close_on_the_first_tick_after_the_interval)
{
    Computer computer;
    EXPECT_EQ(computer.interval(), pt::seconds(5));
    // No window is open yet, so these 10 bytes are missing from the total of 40 checked below.
    computer.record(1, 2, text_of_size(10));
    EXPECT_FALSE(computer.published());

    computer.update(t0);
    computer.record(1, 2, text_of_size(10));
    computer.record(1, 2, text_of_size(30));
    computer.record(1, 3, nullptr);
    // Exactly five seconds is not enough: the elapsed time has to exceed the interval, so the
    // window stays open.
    computer.update(t0 + pt::seconds(5));
    EXPECT_FALSE(computer.published());

    // 5250 ms is more than 5000 ms, so this tick closes the window. Its end is the time of the
    // tick, not the start plus the interval.
    computer.update(t0 + pt::milliseconds(5250));
    const auto first = computer.published();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start, t0);
    ASSERT_TRUE(first->end);
    EXPECT_EQ(*first->end, t0 + pt::milliseconds(5250));
    ASSERT_EQ(first->paths.size(), 2u);
    const auto& to_2 = first->paths.at({1, 2});
    EXPECT_EQ(to_2.count, 2u);
    EXPECT_EQ(to_2.total, 40u);
    const auto& to_3 = first->paths.at({1, 3});
    EXPECT_EQ(to_3.count, 1u);
    EXPECT_EQ(to_3.total, 0u);

    // The next window starts at the closing tick; a path silent in it is
    // missing from it. A reader keeps the window it holds.
    computer.record(1, 3, text_of_size(1));
    // Measured from the second window's own start, 10500 - 5250 = 5250 ms, which again exceeds the
    // interval.
    computer.update(t0 + pt::milliseconds(10500));
    const auto second = computer.published();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->start, t0 + pt::milliseconds(5250));
    EXPECT_EQ(second->paths.size(), 1u);
    EXPECT_EQ(second->paths.count({1, 2}), 0u);
    EXPECT_EQ(first->paths.size(), 2u);
}

TEST(Connection_statistics, rates_of_the_last_window_over_its_true_length)
{
    Provider ids;
    const Node_key camera_out{"camera", "out", 1};
    const Node_key recorder_in{"recorder", "in", 0};
    const Node_key pipeline_in{"pipeline input", "", 1};
    const Node_key pipeline_out{"pipeline output", "", 0};
    // Looking up an unknown key ties it to the next identifier, so all four names are known before
    // the report asks for them.
    for (const auto& key : {camera_out, recorder_in, pipeline_in, pipeline_out})
        ids.id(key);

    Computer computer;
    GetConnectionStatisticsResponseMessage response;
    // With no window published yet the request still succeeds, with an empty list. That differs
    // from a bus without statistics, for which it returns false.
    EXPECT_TRUE(keldo::util::bus::fill_connection_statistics(ids, computer, response));
    EXPECT_EQ(response.connectionstatistics_size(), 0);

    computer.update(t0);
    for (int i = 0; i < 20; ++i)
        computer.record(ids.id(camera_out), ids.id(recorder_in), text_of_size(1000));
    computer.record(ids.id(pipeline_in), ids.id(pipeline_out), nullptr);
    computer.update(t0 + pt::milliseconds(5250));

    ASSERT_TRUE(keldo::util::bus::fill_connection_statistics(ids, computer, response));
    ASSERT_EQ(response.connectionstatistics_size(), 2);
    auto entries = entries_of(response);
    const auto& camera = entries.at({"camera", "recorder"});
    EXPECT_EQ(camera.sourcecomponentid(), static_cast<int>(ids.id(camera_out)));
    EXPECT_EQ(camera.sinkcomponentid(), static_cast<int>(ids.id(recorder_in)));
    EXPECT_EQ(camera.sourcepipename(), "out");
    EXPECT_EQ(camera.sinkpipename(), "in");
    // The divisor is the window's true length of 5.25 s, giving about 3.81 packets per second, not
    // the 4 that the 5 s interval would give.
    EXPECT_NEAR(camera.packetspersecond(), 20 / 5.25, 1e-4);
    // 20 * 1000 bytes / 5.25 s = 3809.52, reported as 3810: the rate is rounded, not cut off.
    EXPECT_EQ(camera.bytespersecond(), 3810);

    const auto& through = entries.at({"pipeline input", "pipeline output"});
    EXPECT_TRUE(through.has_sourcepipename());
    EXPECT_EQ(through.sourcepipename(), "");
    EXPECT_EQ(through.sinkpipename(), "");
    EXPECT_NEAR(through.packetspersecond(), 1 / 5.25, 1e-4);
    // The null message counted as a packet but added no bytes.
    EXPECT_EQ(through.bytespersecond(), 0);
    // True only if all required protobuf fields are set, those of the nested entries included.
    EXPECT_TRUE(response.IsInitialized());
}

TEST(Connection_statistics, node_identifier_beyond_int32_fails_the_request)
{
    Provider ids;
    ids.insert(Node_key{"a", "out", 1}, 1);
    // 0x80000000 is 2147483648, one more than a signed 32-bit component identifier in the response
    // can hold. The conversion has to throw rather than turn it into a negative number.
    ids.insert(Node_key{"b", "in", 0}, 0x80000000u);
    Computer computer;
    computer.update(t0);
    computer.record(1, 0x80000000u, text_of_size(1));
    computer.update(t0 + pt::seconds(6));
    GetConnectionStatisticsResponseMessage response;
    EXPECT_THROW(keldo::util::bus::fill_connection_statistics(ids, computer, response), keldo::Bad_cast_to);
}

TEST(Connection_statistics, a_bus_without_statistics_reports_nothing)
{
    Provider ids;
    GetConnectionStatisticsResponseMessage response;
    // False tells the caller that this bus keeps no statistics, as opposed to having nothing to
    // report yet.
    EXPECT_FALSE(keldo::util::bus::fill_connection_statistics(
        ids, keldo::util::bus::Dummy_statistics_computer(), response));
    EXPECT_EQ(response.connectionstatistics_size(), 0);
}

TEST(Connection_statistics, one_output_to_two_inputs_is_measured_per_connection)
{
    auto bus = std::make_shared<Bus>();
    Provider& ids = bus->node_id_provider();
    auto first = bus->add_receiver([](const Text&) {});
    auto second = bus->add_receiver([](const Text&) {});
    // The receivers already got their identifiers from add_receiver; insert gives those numbers a
    // name afterwards. The sender has no number yet, so id picks a fresh one.
    ids.insert(Node_key{"writer", "in", 0}, first.second);
    ids.insert(Node_key{"display", "in", 0}, second.second);
    const Node_id sender = ids.id(Node_key{"camera", "out", 1});

    bus->statistics_computer().update(t0);
    for (int i = 0; i < 4; ++i)
    {
        bus->send_to(first.second, text_of_size(100), sender);
        bus->send_to(second.second, text_of_size(100), sender);
    }
    bus->statistics_computer().update(t0 + pt::seconds(8));

    GetConnectionStatisticsResponseMessage response;
    ASSERT_TRUE(keldo::util::bus::fill_connection_statistics(ids, bus->statistics_computer(), response));
    auto entries = entries_of(response);
    ASSERT_EQ(entries.size(), 2u);
    for (const std::string sink : {"writer", "display"})
    {
        const auto& entry = entries.at({"camera", sink});
        EXPECT_EQ(entry.sourcecomponentid(), static_cast<int>(sender));
        // 4 messages in 8 s make 0.5 per second, and 400 bytes make 50. Counting both connections
        // as one would double these figures.
        EXPECT_FLOAT_EQ(entry.packetspersecond(), 0.5f);
        EXPECT_EQ(entry.bytespersecond(), 50);
    }
}

// Resolved targets count without a lock: deliveries from several threads,
// while ticks close windows, are each counted in exactly one window, bytes
// included, and only under the path they were resolved for.
TEST(Connection_statistics, deliveries_through_resolved_targets_are_each_counted_once_across_windows)
{
    auto bus = std::make_shared<Bus>();
    auto receiver = bus->add_receiver([](const Text&) {});
    const Node_id sender = 7;
    // Resolved once, before the threads start, and then shared by all of them. The sender passed
    // to deliver is the one it was resolved for.
    const auto target = bus->target(receiver.second, sender);
    ASSERT_TRUE(target);
    Computer& computer = bus->statistics_computer();
    computer.update(t0);

    constexpr int threads = 4;
    constexpr int per_thread = 20000;
    std::atomic<int> running{threads};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back(
            [&]
            {
                const Text text = text_of_size(3);
                for (int i = 0; i < per_thread; ++i)
                    EXPECT_TRUE(bus->deliver(*target, text, sender));
                // Comes after the thread's last delivery, so once the count reads zero nothing
                // more will be sent.
                running.fetch_sub(1);
            });
    std::uint64_t count = 0;
    std::uint64_t total = 0;
    std::size_t windows = 0;
    const auto close_window = [&]
    {
        // The counter goes up with each call, giving ticks at t0 + 6 s, t0 + 12 s and so on. Each
        // step is longer than the default 5 s interval, so every call closes one window and no
        // window is summed twice.
        computer.update(t0 + pt::seconds(6 * static_cast<long>(++windows)));
        const auto window = computer.published();
        // Inside a lambda a failed ASSERT leaves only the lambda, not the test.
        ASSERT_TRUE(window);
        for (const auto& path : window->paths)
        {
            EXPECT_EQ(path.first, (keldo::util::bus::Path<Node_id>{sender, receiver.second}));
            count += path.second.count;
            total += path.second.total;
        }
    };
    while (running.load() > 0)
        close_window();
    for (std::thread& thread : senders)
        thread.join();
    // Deliveries made after the loop's last tick are still in the open window. It must be closed
    // after the joins, or they would be missing from the sums.
    close_window();
    // 4 * 20000 = 80000 messages, and at 3 bytes each 240000 bytes.
    EXPECT_EQ(count, static_cast<std::uint64_t>(threads) * per_thread);
    EXPECT_EQ(total, 3u * threads * per_thread);
}

TEST(Connection_statistics, the_process_timer_closes_the_windows)
{
    auto bus = std::make_shared<Bus>();
    // Refers to an object inside the bus, so it must not be used after the reset below.
    Computer& computer = bus->statistics_computer();
    // Real time passes in this test, so the interval is cut from 5 s to 300 ms.
    computer.set_interval(pt::milliseconds(300));
    auto timer = keldo::util::Period_timer::instance();
    // The bus is passed as the owner whose lifetime bounds the slot. The slot must not keep it
    // alive, or the wait for gone to expire would time out.
    auto connection = keldo::util::bus::connect_period_timer(*timer, bus, computer);

    ASSERT_TRUE(wait_until([&] { return computer.published() != nullptr; }));
    const auto window = computer.published();
    ASSERT_TRUE(window->end);
    EXPECT_GT(*window->end - window->start, pt::milliseconds(300));

    // Once its owner is gone the slot is dropped by the timer. A tick in
    // progress holds the owner until it has run, so the owner may outlive
    // the reset by that one tick.
    std::weak_ptr<Bus> gone = bus;
    bus.reset();
    EXPECT_TRUE(wait_until([&] { return gone.expired(); }));
    // The timer is shared by the whole process, so zero slots also requires that no other slot is
    // still connected to it.
    EXPECT_TRUE(wait_until([&] { return timer->signal().num_slots() == 0; }));
}

} // namespace
