/*
 * Checks, on two kinds of bus that hand deliveries to other threads, that a receiver added with
 * immediate_processing is called by the sending thread before the send returns. One immediate and
 * one ordinary receiver are routed to the same type, and the thread identifiers they note are
 * compared with the sender's. They share locals of the test under a mutex, since the ordinary one
 * runs concurrently.
 */
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/util/bus/boost_asio_io_service_message_scheduler.h"
#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/executor_message_scheduler.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/simple_node_id_provider.h"
#include "keldo/util/exec/task_queue.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
namespace bus = keldo::util::bus;

struct Message_type
{
    int operator()(int) const { return 0; }
};

// Everything but the scheduler is fixed, so the two buses under test differ only in how they run
// deliveries.
template <typename Scheduler>
using Int_bus = bus::Message_bus<int, int, Message_type, bus::Simple_node_id_provider,
                                 bus::Dummy_statistics_computer, Scheduler>;

using Pool_bus = Int_bus<bus::Boost_asio_io_service_message_scheduler>;
using Executor_bus = Int_bus<
    bus::Executor_message_scheduler<unsigned, keldo::util::exec::Smart<unsigned, unsigned, 10, 1>, 5>>;

template <typename Bus> class Immediate_delivery : public ::testing::Test
{
  protected:
    // A fixture member outlives the locals of the test body, so the context is held until after
    // the bus is gone.
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
};

using Deferring_buses = ::testing::Types<Pool_bus, Executor_bus>;
TYPED_TEST_SUITE(Immediate_delivery, Deferring_buses);
} // namespace

// On a bus whose deliveries are tasks of other threads, an immediate receiver
// has run before the send returns, on the sender's thread, whether it is
// reached by type or point to point; its neighbours still run elsewhere.
TYPED_TEST(Immediate_delivery, runs_in_the_senders_thread_while_the_others_are_deferred)
{
    auto message_bus = std::make_shared<TypeParam>();
    std::mutex mutex;
    std::vector<std::thread::id> immediate_threads;
    std::thread::id deferred_thread;
    std::atomic<int> deferred{0};

    auto immediate = message_bus->add_receiver(
        [&](int)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            immediate_threads.push_back(std::this_thread::get_id());
        },
        bus::immediate_processing);
    auto other = message_bus->add_receiver(
        [&](int)
        {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                deferred_thread = std::this_thread::get_id();
            }
            // Raised after the thread identifier is stored, so whoever sees the count at 1 can
            // rely on deferred_thread being set.
            ++deferred;
        });
    message_bus->lock();
    message_bus->add_route(immediate.second, 0);
    message_bus->add_route(other.second, 0);
    message_bus->unlock();

    // Both deliveries count, although the deferred one may not have run yet.
    EXPECT_EQ(message_bus->send(0, 1, 99), 2u);
    {
        // There is no waiting here, because the immediate receiver must already be done. The lock
        // has to be released before the next send, whose receiver takes the same mutex on this
        // very thread.
        const std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(immediate_threads.size(), 1u);
    }
    EXPECT_TRUE(message_bus->send_to(immediate.second, 2, 99));
    // One deferred call is expected from two sends, since send_to addressed the immediate receiver
    // alone. The wait also keeps the captured locals alive until that call has counted.
    ASSERT_TRUE(keldo::test::wait_until([&] { return deferred == 1; }));

    const std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(immediate_threads.size(), 2u);
    EXPECT_EQ(immediate_threads[0], std::this_thread::get_id());
    EXPECT_EQ(immediate_threads[1], std::this_thread::get_id());
    EXPECT_NE(deferred_thread, std::this_thread::get_id());
}
