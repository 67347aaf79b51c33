/*
 * Checks which receivers a message reaches on Message_bus, what the sends return, and how
 * identifiers, routes and failing receivers behave. A receiver gets its identifier from
 * add_receiver, is tied to types by route or route_all, and usually keeps what it gets in an
 * Inbox. Delivery is synchronous, so the inbox can be read as soon as the send returns. One test
 * uses Journal_bus, whose statistics and scheduler write to a shared Journal, to see the order in
 * which the bus calls them.
 */
#include "keldo/exception.h"
#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/simple_node_id_provider.h"
#include "keldo/util/bus/synchronous_message_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
using keldo::util::bus::Delivery_keys;
using keldo::util::bus::Node_id;

struct Note
{
    int type;
    std::string text;
};

struct Note_type
{
    int operator()(const Note& note) const { return note.type; }
};

// What the bus hands its statistics computer and its scheduler, in order.
struct Journal
{
    std::vector<std::string> events;
};

// Journal_bus is default-constructed, so its parts reach the test's log through this pointer. Null
// turns the logging off.
Journal* journal = nullptr;

struct Journal_statistics
{
    void record(Node_id sender, Node_id receiver, const Note& note)
    {
        if (journal)
            journal->events.push_back("record " + std::to_string(sender) + ">" + std::to_string(receiver) +
                                      " " + note.text);
    }
};

// Synchronous, but notes every delivery and can refuse them.
struct Journal_scheduler
{
    bool accept = true;

    template <typename Signal>
    bool schedule(const Note& note, const std::shared_ptr<Signal>& receiver, const Delivery_keys& keys)
    {
        // Noted before the refusal below, so a refused delivery shows up in the journal too.
        if (journal)
            journal->events.push_back("schedule " + std::to_string(keys.sender) + ">" +
                                      std::to_string(keys.receiver) + " policy " +
                                      std::to_string(keys.policy) + " " + note.text);
        if (!accept)
            return false;
        (*receiver)(note);
        return true;
    }
};

using Bus = keldo::util::bus::Message_bus<Note, int, Note_type, keldo::util::bus::Simple_node_id_provider,
                                          keldo::util::bus::Dummy_statistics_computer,
                                          keldo::util::bus::Synchronous_message_scheduler>;
using Journal_bus =
    keldo::util::bus::Message_bus<Note, int, Note_type, keldo::util::bus::Simple_node_id_provider,
                                  Journal_statistics, Journal_scheduler>;

// A receiver that keeps what reached it.
struct Inbox
{
    std::vector<std::string> texts;
    auto slot()
    {
        // Captures the inbox's address, so the inbox must not move and must outlive the connection
        // made with this slot.
        return [this](const Note& note) { texts.push_back(note.text); };
    }
};

template <typename Some_bus> void route(Some_bus& bus, Node_id id, std::vector<int> types)
{
    bus.lock();
    try
    {
        for (int type : types)
            bus.add_route(id, type);
    }
    catch (...)
    {
        // add_route throws for an identifier that is no receiver. Without this unlock the bus
        // would stay locked after the exception.
        bus.unlock();
        throw;
    }
    bus.unlock();
}

template <typename Some_bus> void route_all(Some_bus& bus, Node_id id)
{
    // There is no catch here, so pass only identifiers of existing receivers; a throw would leave
    // the bus locked.
    bus.lock();
    bus.add_route_for_all(id);
    bus.unlock();
}

TEST(Message_bus, hands_out_identifiers_from_one_counter_for_receivers_and_senders)
{
    Bus bus;
    Inbox inbox;
    // The returned connection is dropped at once, yet the number is not given out again: the next
    // receiver gets 1.
    EXPECT_EQ(bus.add_receiver(inbox.slot()).second, 0u);
    EXPECT_EQ(bus.add_receiver(inbox.slot()).second, 1u);
    // Takes 2 for a sender, which is why the third receiver gets 3.
    EXPECT_EQ(bus.node_id_provider().next(), 2u);
    EXPECT_EQ(bus.add_receiver(inbox.slot()).second, 3u);
}

TEST(Message_bus, routing_an_identifier_that_is_no_receiver_throws_and_changes_nothing)
{
    Bus bus;
    Inbox inbox;
    auto receiver = bus.add_receiver(inbox.slot());
    const Node_id sender = bus.node_id_provider().next();

    // 7 was never handed out. The sender's 1 was, but not to a receiver; both must be refused.
    for (const Node_id id : {Node_id{7}, sender})
    {
        try
        {
            route(bus, id, {1});
            FAIL() << "no exception for " << id;
        }
        catch (const keldo::util::bus::Invalid_receiver_node_id& e)
        {
            const std::string expected = "keldo::util::bus: The node ID \"" + std::to_string(id) +
                                         "\"is not associated with a receiver node.";
            EXPECT_EQ(e.what(), expected);
        }
        bus.lock();
        // EXPECT_THROW catches the exception, so the unlock after it is reached.
        EXPECT_THROW(bus.add_route_for_all(id), keldo::util::bus::Invalid_receiver_node_id);
        bus.unlock();
    }
    // The receiver exists but was never routed, and the refused calls added no route either, so
    // nobody is reached.
    EXPECT_EQ(bus.send(1, Note{1, "x"}, sender), 0u);
    EXPECT_TRUE(inbox.texts.empty());
}

TEST(Message_bus, delivers_by_type_to_routed_and_all_types_receivers)
{
    Bus bus;
    Inbox a_and_b;
    Inbox b_only;
    Inbox everything;
    auto r1 = bus.add_receiver(a_and_b.slot());
    auto r2 = bus.add_receiver(b_only.slot());
    auto r3 = bus.add_receiver(everything.slot());
    route(bus, r1.second, {1, 2});
    // The same type is given twice, yet the sends below count this receiver once.
    route(bus, r2.second, {2, 2});
    route_all(bus, r3.second);

    // Type 1 reaches r1 and r3, type 2 all three, and type 3 just r3. The sender 99 was never
    // registered, which a send does not require.
    EXPECT_EQ(bus.send(1, Note{1, "a"}, 99), 2u);
    EXPECT_EQ(bus.send(2, Note{2, "b"}, 99), 3u);
    EXPECT_EQ(bus.send(3, Note{3, "c"}, 99), 1u);
    // The typed send takes the type from the extractor.
    EXPECT_EQ(bus.send(Note{2, "typed"}, 99), 3u);

    EXPECT_EQ(a_and_b.texts, (std::vector<std::string>{"a", "b", "typed"}));
    EXPECT_EQ(b_only.texts, (std::vector<std::string>{"b", "typed"}));
    EXPECT_EQ(everything.texts, (std::vector<std::string>{"a", "b", "c", "typed"}));
}

TEST(Message_bus, a_receiver_for_all_types_gets_each_message_once)
{
    Bus bus;
    Inbox inbox;
    auto receiver = bus.add_receiver(inbox.slot());
    route(bus, receiver.second, {1, 2});
    route_all(bus, receiver.second);
    // Adds a single type after the route for all types, as the line before the last did ahead of
    // it. In both orders one message must give one delivery.
    route(bus, receiver.second, {3});

    EXPECT_EQ(bus.send(1, Note{1, "a"}, 9), 1u);
    EXPECT_EQ(bus.send(2, Note{2, "b"}, 9), 1u);
    EXPECT_EQ(bus.send(3, Note{3, "c"}, 9), 1u);
    EXPECT_EQ(inbox.texts, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Message_bus, reports_each_delivery_to_the_statistics_before_scheduling_it)
{
    Journal log;
    journal = &log;
    {
        Journal_bus bus;
        Inbox concurrent;
        Inbox exclusive;
        // The second argument is the policy that the scheduler sees in its keys. It is chosen
        // equal to the identifier, 0 and 1, so one digit can stand for both in the checks below.
        auto r0 = bus.add_receiver(concurrent.slot(), 0);
        auto r1 = bus.add_receiver(exclusive.slot(), 1);
        route(bus, r0.second, {1});
        route(bus, r1.second, {1});

        // Nobody routed: no statistics, no scheduler.
        EXPECT_EQ(bus.send(5, Note{5, "nobody"}, 42), 0u);
        EXPECT_TRUE(log.events.empty());

        // send_to takes the same path as a routed send: record first, then schedule.
        EXPECT_TRUE(bus.send_to(r1.second, Note{1, "direct"}, 42));
        EXPECT_EQ(log.events,
                  (std::vector<std::string>{"record 42>1 direct", "schedule 42>1 policy 1 direct"}));

        log.events.clear();
        EXPECT_EQ(bus.send(1, Note{1, "routed"}, 42), 2u);
        ASSERT_EQ(log.events.size(), 4u);
        // The order among the receivers of one type is not given; each
        // delivery's record comes right before its schedule.
        for (std::size_t i = 0; i < 4; i += 2)
        {
            // Cuts the one digit after "record 42>", so "record 42>1 routed" gives "1". This works
            // for identifiers below 10.
            const std::string receiver = log.events[i].substr(std::string("record 42>").size(), 1);
            EXPECT_EQ(log.events[i], "record 42>" + receiver + " routed");
            EXPECT_EQ(log.events[i + 1], "schedule 42>" + receiver + " policy " + receiver + " routed");
        }

        // Refused deliveries are not counted, and are not retried.
        bus.message_scheduler().accept = false;
        log.events.clear();
        EXPECT_EQ(bus.send(1, Note{1, "refused"}, 42), 0u);
        EXPECT_FALSE(bus.send_to(r0.second, Note{1, "refused"}, 42));
        // Two routed attempts and one direct attempt, with a record and a schedule each, make 6
        // events. A retry would add more.
        EXPECT_EQ(log.events.size(), 6u);
        EXPECT_EQ(concurrent.texts, (std::vector<std::string>{"routed"}));
        EXPECT_EQ(exclusive.texts, (std::vector<std::string>{"direct", "routed"}));
    }
    journal = nullptr;
}

TEST(Message_bus, send_to_needs_a_receiver_but_not_a_connected_slot)
{
    Bus bus;
    Inbox inbox;
    Node_id id = 0;
    {
        // The pair holds a scoped connection, so the slot is disconnected at the end of this
        // block. The identifier is copied out for use after it.
        auto receiver = bus.add_receiver(inbox.slot());
        id = receiver.second;
        route(bus, id, {1});
        EXPECT_TRUE(bus.send_to(id, Note{1, "connected"}, 5));
    }
    // The record and its routes outlive the connection.
    EXPECT_TRUE(bus.send_to(id, Note{1, "disconnected"}, 5));
    // The result counts accepted deliveries, not slots that ran: the receiver is still routed, but
    // nothing is connected to it.
    EXPECT_EQ(bus.send(1, Note{1, "disconnected"}, 5), 1u);
    // This number was never handed out, so there is no receiver to find.
    EXPECT_FALSE(bus.send_to(id + 1, Note{1, "unknown"}, 5));
    EXPECT_EQ(inbox.texts, (std::vector<std::string>{"connected"}));
}

TEST(Message_bus, a_throwing_receiver_disturbs_neither_the_sender_nor_the_others)
{
    Bus bus;
    Inbox inbox;
    auto thrower = bus.add_receiver([](const Note&) { throw std::runtime_error("receiver failed"); });
    auto receiver = bus.add_receiver(inbox.slot());
    route(bus, thrower.second, {1});
    route(bus, receiver.second, {1});

    unsigned count = 0;
    EXPECT_NO_THROW(count = bus.send(1, Note{1, "a"}, 9));
    // The delivery that threw counts as well, because the scheduler had accepted it.
    EXPECT_EQ(count, 2u);
    EXPECT_NO_THROW(EXPECT_TRUE(bus.send_to(thrower.second, Note{1, "b"}, 9)));
    EXPECT_EQ(inbox.texts, (std::vector<std::string>{"a"}));
}

TEST(Message_bus, a_receiver_may_send_and_add_receivers_from_inside_a_delivery)
{
    Bus bus;
    Inbox inbox;
    auto last = bus.add_receiver(inbox.slot());
    route(bus, last.second, {2});
    std::vector<std::pair<boost::signals2::scoped_connection, Node_id>> added;
    auto relay = bus.add_receiver(
        [&](const Note& note)
        {
            // Runs inside the outer send, on the same thread. The bus must not hold a lock during
            // a delivery that would block this send or the add_receiver after it.
            bus.send(2, Note{2, note.text + " relayed"}, 100);
            added.push_back(bus.add_receiver(inbox.slot()));
        });
    route(bus, relay.second, {1});

    // Counts the relay alone; the message it sent on belongs to the inner send's result.
    EXPECT_EQ(bus.send(1, Note{1, "a"}, 9), 1u);
    EXPECT_EQ(inbox.texts, (std::vector<std::string>{"a relayed"}));
    ASSERT_EQ(added.size(), 1u);
    // The first receiver has 0 and the relay 1, so the one added during the delivery gets 2.
    EXPECT_EQ(added[0].second, 2u);
}

} // namespace
