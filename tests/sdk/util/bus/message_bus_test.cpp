#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/simple_node_id_provider.h"
#include "keldo/util/bus/synchronous_message_scheduler.h"

#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
using namespace keldo::util::bus;

struct Identity
{
    int operator()(int message) const { return message; }
};
using Bus = Message_bus<int, int, Identity, Simple_node_id_provider, Dummy_statistics_computer,
                        Synchronous_message_scheduler>;

TEST(Message_bus, routes_by_type_and_to_all_types_once)
{
    Bus bus;
    std::vector<int> typed, all;
    auto a = bus.add_receiver([&](int m) { typed.push_back(m); });
    auto b = bus.add_receiver([&](int m) { all.push_back(m); });
    EXPECT_EQ(a.second, 0u);
    EXPECT_EQ(b.second, 1u);
    bus.lock();
    bus.add_route(a.second, 1);
    bus.add_route(b.second, 1);
    bus.add_route_for_all(b.second);
    bus.add_route(b.second, 2); // already receives everything
    bus.unlock();

    EXPECT_EQ(bus.send(1, 1, 99), 2u);
    EXPECT_EQ(bus.send(2, 2, 99), 1u);
    EXPECT_EQ(bus.send(3, 99), 1u);
    EXPECT_EQ(typed, std::vector<int>{1});
    EXPECT_EQ(all, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(bus.send_to(a.second, 4, 99));
    EXPECT_FALSE(bus.send_to(7, 4, 99));
    EXPECT_EQ(typed, (std::vector<int>{1, 4}));
}

TEST(Message_bus, unknown_receivers_cannot_be_routed)
{
    Bus bus;
    bus.lock();
    try
    {
        bus.add_route(7, 1);
        ADD_FAILURE();
    }
    catch (const Invalid_receiver_node_id& e)
    {
        EXPECT_STREQ(e.what(), "keldo::util::bus: The node ID \"7\"is not associated with a receiver node.");
    }
    EXPECT_THROW(bus.add_route_for_all(7), Invalid_receiver_node_id);
    bus.unlock();
}

TEST(Message_bus, a_throwing_receiver_neither_reaches_the_sender_nor_stops_the_others)
{
    Bus bus;
    int reached = 0;
    auto thrower = bus.add_receiver([](int) { throw std::runtime_error("receiver failed"); });
    auto other = bus.add_receiver([&](int) { ++reached; });
    bus.lock();
    bus.add_route_for_all(thrower.second);
    bus.add_route_for_all(other.second);
    bus.unlock();
    EXPECT_EQ(bus.send(1, 1, 0), 2u);
    EXPECT_EQ(reached, 1);

    // A disconnected receiver keeps its record: delivery succeeds, nothing runs.
    other.first.disconnect();
    EXPECT_TRUE(bus.send_to(other.second, 1, 0));
    EXPECT_EQ(reached, 1);
}

TEST(Message_bus, a_receiver_of_ones_own_is_reached_by_id_and_by_its_resolved_target)
{
    struct Recorder : Bus::Receiver
    {
        void operator()(const int& message) override { received.push_back(message); }
        std::vector<int> received;
    };
    Bus bus;
    auto slot = bus.add_receiver([](int) {});
    auto recorder = std::make_shared<Recorder>();
    const Node_id id = bus.attach_receiver(recorder, exclusive_processing);
    EXPECT_EQ(id, slot.second + 1);
    EXPECT_THROW(bus.attach_receiver(nullptr), keldo::Invalid_pointer);

    EXPECT_TRUE(bus.send_to(id, 1, 99));
    const auto target = bus.target(id);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->id, id);
    EXPECT_EQ(target->policy, exclusive_processing);
    EXPECT_TRUE(bus.deliver(*target, 2, 99));
    EXPECT_FALSE(bus.target(id + 1));
    bus.lock();
    bus.add_route(id, 5);
    bus.unlock();
    EXPECT_EQ(bus.send(5, 3, 99), 1u);
    EXPECT_EQ(recorder->received, (std::vector<int>{1, 2, 3}));
}

} // namespace
