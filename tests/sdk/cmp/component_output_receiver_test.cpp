/*
 * Checks how a component calls receivers connected to an output pipe: in which order, until when,
 * and what happens if one throws, disconnects itself or comes and goes during emission. The
 * fixture connects a slot to each of three signals of the "out" pipe, and these write to the same
 * list as the receivers, so one comparison shows the whole call order of a send. A receiver stays
 * connected only as long as the connection object returned for it, so the tests keep that object
 * in a variable.
 */
#include "keldo/cmp/component.h"

#include "keldo/cmp/empty_message.h"
#include "keldo/exception.h"
#include "support/component/probe_component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using keldo::cmp::Component;
using keldo::test::Probe_component;

// The second output pipe lets a test show that a receiver gets only what is sent on its own pipe.
keldo::cmp::Component_info two_pipe_info()
{
    return keldo::test::make_component_info("test::Probe", "Probe", {{"in", {"empty"}}},
                                            {{"out", {"empty"}}, {"other", {"empty"}}},
                                            keldo::cmp::message_processing_policy::Concurrent);
}

// Notes every call in the shared order list under its name.
struct Noting_receiver : Component::Output_receiver
{
    Noting_receiver(std::vector<std::string>& order, std::string name) : order(order), name(std::move(name))
    {
    }
    void receive_output(const Component::Input_message&, const std::string& source_id) override
    {
        // The note is made before the throw, so a failing receiver still shows up in the order.
        order.push_back(name + ":" + source_id);
        if (fail)
            throw std::runtime_error("receiver failed");
    }

    // Refers to a list owned by the test, which has to outlive the receiver's calls.
    std::vector<std::string>& order;
    std::string name;
    bool fail = false;
};

struct Component_output_receiver : ::testing::Test
{
    Component_output_receiver()
    {
        const auto values = keldo::test::base_values("p1");
        component = std::make_unique<Probe_component>(two_pipe_info(), &values);
        // Connects the three slots in the order in which they are expected to run: full, output,
        // plain. Receivers are expected between the first two, although the tests connect them
        // later.
        auto& signals = component->output_signals("out");
        connections.emplace_back(signals.full.connect(
            [this](const Component::Input_message&, const Component::Input_message&, const std::string&)
            { order.push_back("full"); }));
        connections.emplace_back(
            component->connect_output("out", [this](const Component::Input_message&, const std::string&)
                                      { order.push_back("output"); }));
        connections.emplace_back(
            signals.plain.connect([this](const Component::Input_message&) { order.push_back("plain"); }));
    }

    void send() { component->send(std::make_shared<keldo::cmp::Empty_message>(), "out"); }

    // Members are destroyed in reverse order: the connections go first, so no slot can write to
    // the order list after it is gone, and the component goes last.
    std::unique_ptr<Probe_component> component;
    std::vector<std::string> order;
    std::vector<boost::signals2::scoped_connection> connections;
};

TEST_F(Component_output_receiver, IsCalledInConnectionOrderBetweenTheFullAndTheOutputSignal)
{
    auto first = std::make_shared<Noting_receiver>(order, "first");
    auto second = std::make_shared<Noting_receiver>(order, "second");
    auto elsewhere = std::make_shared<Noting_receiver>(order, "elsewhere");
    const auto a = component->connect_output_receiver("out", first);
    const auto b = component->connect_output_receiver("out", second);
    // Connected to the other pipe, so its name must not appear in the list.
    const auto c = component->connect_output_receiver("other", elsewhere);

    send();
    EXPECT_EQ(order, (std::vector<std::string>{"full", "first:p1", "second:p1", "output", "plain"}));
}

TEST_F(Component_output_receiver, StopsAtDisconnectAndAtTheEndOfItsConnection)
{
    auto first = std::make_shared<Noting_receiver>(order, "first");
    auto second = std::make_shared<Noting_receiver>(order, "second");
    auto a = component->connect_output_receiver("out", first);
    {
        // This connection ends with the inner block, before anything is sent, so "second" is never
        // noted.
        const auto b = component->connect_output_receiver("out", second);
    }
    send();
    a.disconnect();
    // Disconnecting again has no effect.
    a.disconnect();
    send();
    // Holds both sends: the first four entries include the receiver, and the last three come from
    // the send after the disconnect.
    EXPECT_EQ(order,
              (std::vector<std::string>{"full", "first:p1", "output", "plain", "full", "output", "plain"}));
    // A connection may outlive its component.
    auto late = component->connect_output_receiver("out", first);
    component.reset();
    late.disconnect();
}

TEST_F(Component_output_receiver, AFailingReceiverIsReportedAndTheRestStillRun)
{
    auto failing = std::make_shared<Noting_receiver>(order, "failing");
    failing->fail = true;
    auto next = std::make_shared<Noting_receiver>(order, "next");
    const auto a = component->connect_output_receiver("out", failing);
    const auto b = component->connect_output_receiver("out", next);
    // The exception must not leave send. If it did, the test would end here and the later receiver
    // and the two signals would be skipped.
    send();
    EXPECT_EQ(order, (std::vector<std::string>{"full", "failing:p1", "next:p1", "output", "plain"}));
}

TEST_F(Component_output_receiver, RefusesAnUnknownPipeAndANullReceiver)
{
    // "in" is a pipe of this component, but an input, so it is as unknown here as a made-up name.
    EXPECT_THROW(component->connect_output_receiver("in", std::make_shared<Noting_receiver>(order, "r")),
                 std::out_of_range);
    EXPECT_THROW(component->connect_output_receiver("out", nullptr), keldo::Invalid_pointer);
}

TEST_F(Component_output_receiver, MayDisconnectItselfWhileItIsCalled)
{
    struct Self_disconnecting : Component::Output_receiver
    {
        void receive_output(const Component::Input_message&, const std::string&) override
        {
            ++calls;
            // Ends the connection while the component is still going through its receivers. The
            // call in progress finishes, and the second send no longer arrives.
            connection.disconnect();
        }
        Component::Output_receiver_connection connection;
        int calls = 0;
    };
    auto receiver = std::make_shared<Self_disconnecting>();
    // The connection can be stored only after connecting, which in turn needs the finished
    // receiver. It must be in place before the first send, because the receiver uses it there.
    receiver->connection = component->connect_output_receiver("out", receiver);
    send();
    send();
    EXPECT_EQ(receiver->calls, 1);
}

// A disconnected receiver is let go as soon as no emission can still be
// calling it, also when an emission was running as it went.
TEST_F(Component_output_receiver, IsReleasedOnceNoEmissionHoldsIt)
{
    struct Self_disconnecting : Component::Output_receiver
    {
        void receive_output(const Component::Input_message&, const std::string&) override
        {
            connection.disconnect();
        }
        Component::Output_receiver_connection connection;
    };
    auto receiver = std::make_shared<Self_disconnecting>();
    const std::weak_ptr<Self_disconnecting> watched = receiver;
    // The pointer is moved away in the next statement, so this reference is what remains for
    // storing the connection. It must not be used after the send, which lets the receiver go.
    Self_disconnecting& held = *receiver;
    held.connection = component->connect_output_receiver("out", std::move(receiver));
    send();
    // The test kept only a weak pointer, so this fails if the component still holds the receiver
    // after the emission.
    EXPECT_TRUE(watched.expired());
}

TEST_F(Component_output_receiver, ConnectionsComeAndGoWhileAnotherThreadEmits)
{
    // Removes the fixture's slots, so the many sends of the other thread don't fill the order
    // list.
    connections.clear();
    struct Counting : Component::Output_receiver
    {
        // Counts living instances through a counter that the test owns, so receivers that were
        // never released can be found at the end.
        explicit Counting(std::atomic<int>& alive) : alive(alive) { ++alive; }
        ~Counting() override { --alive; }
        void receive_output(const Component::Input_message&, const std::string&) override
        {
            // Called only while the receiver is alive.
            ++calls;
        }
        std::atomic<int>& alive;
        std::atomic<int> calls{0};
    };
    std::atomic<int> alive{0};
    std::atomic<bool> done{false};
    std::atomic<int> emissions{0};
    const auto steady = std::make_shared<Counting>(alive);
    // Stays connected throughout and serves as the control: it must see each emission, whatever
    // happens to its neighbours.
    const auto kept = component->connect_output_receiver("out", steady);
    std::thread emitter(
        [&]
        {
            while (!done.load())
            {
                send();
                ++emissions;
            }
        });
    for (int round = 0; round < 2000; ++round)
    {
        // The test keeps no pointer to this receiver, so its release depends on the component and
        // the connection alone.
        auto connection = component->connect_output_receiver("out", std::make_shared<Counting>(alive));
        // Yielding on every other round varies how connecting and disconnecting fall against the
        // running emissions.
        if (round % 2 == 0)
            std::this_thread::yield();
        connection.disconnect();
    }
    done = true;
    emitter.join();
    // One more send after the join, when no other emission can be running. After it only the
    // steady receiver may be alive.
    send();
    EXPECT_EQ(alive.load(), 1);
    // With 500 sends counted by the emitter, for example, the steady receiver must have 501 calls:
    // none lost and none doubled while the list changed.
    EXPECT_EQ(steady->calls.load(), emissions.load() + 1);
}

} // namespace
