#include "keldo/catching_combiner.h"
#include "keldo/lyr/msg/sys/node.h"

#include "support/service/bridged_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace keldo::lyr::msg;
namespace v1 = keldo::pb::controlmessages::v1;
using namespace std::chrono_literals;

namespace
{
using keldo::test::request_message;

std::atomic<int> reported{0};

void count_report(const std::exception&) noexcept
{
    ++reported;
}

// Counts the exceptions that handlers hand to the reporter while it lives.
class Reported_exceptions
{
  public:
    Reported_exceptions() : previous_(keldo::detail::set_observer_exception_reporter(count_report))
    {
        reported = 0;
    }
    ~Reported_exceptions() { keldo::detail::set_observer_exception_reporter(previous_); }

    int count() const { return reported.load(); }

  private:
    keldo::detail::Observer_exception_reporter previous_;
};
} // namespace

// A handler's std::exception is reported and stops at its own delivery: the
// sender goes on and the other receivers of the message get it. Anything
// else leaves the send, as it left the signal's emission.
TEST(Node, a_failing_handler_reaches_neither_the_sender_nor_the_other_receivers)
{
    const Reported_exceptions reports;
    auto bus = sys::create_router_bus();
    std::atomic<int> thrown_kind{0};
    std::atomic<int> delivered{0};
    sys::Router_node failing("failing", bus, {true},
                             [&](const sys::Message_handle&)
                             {
                                 if (thrown_kind == 1)
                                     throw std::runtime_error("handler failed");
                                 if (thrown_kind == 2)
                                     throw 7;
                             });
    sys::Router_node other("other", bus, {true}, [&](const sys::Message_handle&) { ++delivered; });
    const auto message = request_message(v1::PING, 1);

    thrown_kind = 1;
    EXPECT_EQ(bus->send(true, message, 99), 2u);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(reports.count(), 1);

    thrown_kind = 2;
    EXPECT_THROW(failing.bus()->send_to(failing.id(), message, 99), int);
    EXPECT_EQ(reports.count(), 1);
}

// What holds no control message reaches no handler; after detach nothing
// does, and the handler with what it holds is released at once.
TEST(Node, delivers_only_control_messages_and_nothing_after_detach)
{
    auto bus = std::make_shared<sys::Service_bus>();
    auto held = std::make_shared<int>(0);
    std::atomic<int> delivered{0};
    sys::Node node(
        "node", bus, {v1::PING}, [&delivered, held](const sys::Message_ptr&) { ++delivered; },
        keldo::util::bus::immediate_processing);

    EXPECT_TRUE(bus->send_to(node.id(), sys::make_bus_message(sys::Message_handle()), 99));
    EXPECT_EQ(delivered, 0);
    bus->send(v1::PING, sys::make_bus_message(request_message(v1::PING, 1)), 99);
    EXPECT_EQ(delivered, 1);

    node.detach();
    EXPECT_EQ(held.use_count(), 1);
    bus->send(v1::PING, sys::make_bus_message(request_message(v1::PING, 2)), 99);
    EXPECT_EQ(delivered, 1);
}

// Detach waits for a delivery that is inside the handler on another thread,
// so that the node's owner may go as soon as it returns.
TEST(Node, detach_waits_for_the_delivery_inside_the_handler)
{
    auto bus = sys::create_router_bus();
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> handler_done{false};
    sys::Router_node node("node", bus, {true},
                          [&](const sys::Message_handle&)
                          {
                              entered.set_value();
                              released.wait();
                              handler_done = true;
                          });

    std::thread sender([&] { bus->send(true, request_message(v1::PING, 1), 99); });
    entered.get_future().wait();
    std::atomic<bool> detached{false};
    bool done_when_detached = false;
    std::thread detacher(
        [&]
        {
            node.detach();
            done_when_detached = handler_done;
            detached = true;
        });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(detached);
    release.set_value();
    detacher.join();
    EXPECT_TRUE(done_when_detached);
    sender.join();
}
