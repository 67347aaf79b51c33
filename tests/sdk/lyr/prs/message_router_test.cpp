/*
 * Checks the message router by connecting slots, subscribing them to message types, dispatching
 * messages and counting what arrives. Slots with a weak owner run on pool threads, so their
 * results are kept in atomics or under a mutex and awaited with wait_until. Held_pool keeps the
 * pool busy where a delivery has to stay queued while a test looks at the counts or lets an owner
 * go. Connections are kept in variables because their ids are needed to subscribe, to send
 * directly and to register names.
 */
#include "keldo/lyr/prs/message_router.h"

#include "keldo/exception.h"

#include "support/component/held_pool.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

namespace msg = keldo::lyr::prs::msg;
using keldo::test::wait_until;

// A receiver owned by a shared pointer that counts what reaches it by type.
struct Counter
{
    std::mutex mutex;
    std::vector<int> types;

    // Locks because a delivery may be appending on a pool thread while the test polls the size.
    std::size_t count()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return types.size();
    }
};

// The slot captures a raw pointer and the weak pointer beside it names the owner, so the
// connection adds no reference: the caller's shared pointer alone decides how long the counter
// lives.
msg::Message_router::Connection attach(msg::Message_router& router, const std::shared_ptr<Counter>& counter)
{
    return router.connect(
        [raw = counter.get()](const msg::Message_ptr& message)
        {
            const std::lock_guard<std::mutex> lock(raw->mutex);
            raw->types.push_back(message->type);
        },
        std::weak_ptr<Counter>(counter));
}

TEST(Message_router, dispatch_posts_one_delivery_per_receiver_and_returns_before_they_run)
{
    msg::Message_router router;
    // Each slot blocks on its own copy of this shared future, so none can count before the
    // dispatches have returned. Without it the check that ran is still 0 would race with the pool.
    std::promise<void> go;
    const auto released = go.get_future().share();
    std::atomic<int> ran{0};
    std::vector<msg::Message_router::Connection> connections;
    auto owner = std::make_shared<int>(0);
    for (int i = 0; i < 3; ++i)
    {
        connections.push_back(router.connect(
            [&, released](const msg::Message_ptr&)
            {
                released.wait();
                ++ran;
            },
            std::weak_ptr<int>(owner)));
    }
    router.subscribe(connections[0].id, msg::types::document);
    router.subscribe(connections[1].id, {msg::types::document, msg::types::log});
    router.subscribe_all(connections[2].id);
    // Subscribing after all types changes nothing: it still gets one delivery.
    router.subscribe(connections[2].id, msg::types::document);

    // The document goes to all three receivers, the log to the second and third, the settings to
    // the third alone: 3 + 2 + 1 = 6 runs, the number awaited after the release.
    EXPECT_EQ(router.dispatch(msg::make_message(msg::types::document, 0), 0), 3u);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(router.dispatch(msg::make_message(msg::types::log, 0), 0), 2u);
    EXPECT_EQ(router.dispatch(msg::make_message(msg::types::settings, 0), 0), 1u);
    go.set_value();
    EXPECT_TRUE(wait_until([&] { return ran.load() == 6; }));

    msg::Message_router lonely;
    EXPECT_EQ(lonely.dispatch(msg::make_message(msg::types::command, 1), 0), 0u);
}

// A receiver of the immediate policy has run when dispatch returns, even with
// every pool thread busy; the others of the same message wait for the pool.
TEST(Message_router, an_immediate_receiver_runs_inside_dispatch_and_the_others_on_the_pool)
{
    msg::Message_router router;
    auto noted = std::make_shared<Counter>();
    auto deferred = std::make_shared<Counter>();
    // No owner is given with this slot, so noted has to stay alive for as long as messages are
    // dispatched.
    auto noting = router.connect(msg::Message_router::Slot(
                                     [raw = noted.get()](const msg::Message_ptr& message)
                                     {
                                         const std::lock_guard<std::mutex> lock(raw->mutex);
                                         raw->types.push_back(message->type);
                                     }),
                                 keldo::util::bus::immediate_processing);
    auto pooled = attach(router, deferred);
    router.subscribe(noting.id, msg::types::log);
    router.subscribe_all(pooled.id);
    {
        // While the pool is held, the counts tell the two policies apart: the log reaches both
        // receivers, the document just the pooled one, and neither pooled delivery can start.
        // Leaving the scope lets those two run.
        keldo::test::Held_pool held;
        ASSERT_TRUE(held.held());
        EXPECT_EQ(router.dispatch(msg::make_message(msg::types::log, 0), 0), 2u);
        EXPECT_EQ(router.dispatch(msg::make_message(msg::types::document, 0), 0), 1u);
        EXPECT_EQ(noted->count(), 1u);
        EXPECT_EQ(deferred->count(), 0u);
    }
    EXPECT_TRUE(wait_until([&] { return deferred->count() == 2; }));
    EXPECT_EQ(noted->count(), 1u);
}

TEST(Message_router, a_receiver_whose_owner_is_gone_before_its_delivery_runs_is_not_called)
{
    msg::Message_router router;
    std::atomic<int> gone_calls{0};
    auto gone = std::make_shared<int>(0);
    auto gone_connection =
        router.connect([&](const msg::Message_ptr&) { ++gone_calls; }, std::weak_ptr<int>(gone));
    auto kept = std::make_shared<Counter>();
    auto kept_connection = attach(router, kept);
    router.subscribe_all(gone_connection.id);
    router.subscribe_all(kept_connection.id);
    {
        keldo::test::Held_pool held;
        ASSERT_TRUE(held.held());
        EXPECT_EQ(router.dispatch(msg::make_message(msg::types::document, 0), 0), 2u);
        // The owner goes after its delivery was posted and counted but before it could run, so the
        // owner must be checked at the time of the call and not at dispatch.
        gone.reset();
    }
    // This count shows that the kept receiver's own delivery ran. It says nothing about the other
    // one, whose expected result is that nothing happens, hence the barrier that follows.
    EXPECT_TRUE(wait_until([&] { return kept->count() == 1; }));
    {
        // Every worker held again: each delivery posted before has finished.
        keldo::test::Held_pool barrier;
        ASSERT_TRUE(barrier.held());
    }
    EXPECT_EQ(gone_calls.load(), 0);
}

TEST(Message_router, a_receiver_that_throws_leaves_the_others_and_the_sender_alone)
{
    msg::Message_router router;
    auto owner = std::make_shared<int>(0);
    // A document where the receiver expects a command: boost::bad_get.
    auto throwing = router.connect([](const msg::Message_ptr& message) { (void)msg::payload<int>(*message); },
                                   std::weak_ptr<int>(owner));
    auto counter = std::make_shared<Counter>();
    auto counting = attach(router, counter);
    router.subscribe(throwing.id, msg::types::command);
    router.subscribe(counting.id, msg::types::command);
    // Subscribers are chosen by the type alone, so a document under the command type still reaches
    // both, and the one that reads an int throws.
    const auto wrong = msg::make_message(msg::types::command, keldo::lyr::prs::new_document());
    EXPECT_THROW((void)msg::payload<int>(*wrong), boost::bad_get);
    EXPECT_EQ(router.dispatch(wrong, 0), 2u);
    // A second, well-formed command again counts 2 deliveries: the receiver that threw is still
    // connected.
    EXPECT_EQ(router.dispatch(msg::make_message(msg::types::command, 1), 0), 2u);
    EXPECT_TRUE(wait_until([&] { return counter->count() == 2; }));
}

TEST(Message_router, a_document_is_stored_as_the_last_alternative_and_read_from_either)
{
    const auto document = keldo::lyr::prs::new_document();
    const auto message = msg::make_message(msg::types::document, document);
    // which() is the index of the variant alternative in use: 11 for a document, 0 for a message
    // made without arguments.
    EXPECT_EQ(message->data.which(), 11);
    EXPECT_EQ(msg::payload<keldo::lyr::prs::Document>(*message), document);
    EXPECT_EQ(msg::make_message()->data.which(), 0);
    EXPECT_EQ(msg::make_message()->type, 0);

    // A log entry replaces another payload, and another log entry in place.
    const auto log = msg::make_message(msg::types::log, 5);
    auto first = msg::make_prs_log();
    first->header = "first";
    // The message was made with the int 5, so this call changes the alternative, while the second
    // one assigns over a log entry already there.
    log->set_payload(first);
    EXPECT_EQ(msg::payload<std::shared_ptr<const msg::PrsLog>>(*log)->header, "first");
    auto second = msg::make_prs_log();
    second->header = "second";
    log->set_payload(second);
    EXPECT_EQ(msg::payload<std::shared_ptr<const msg::PrsLog>>(*log)->header, "second");
    EXPECT_THROW((void)msg::payload<int>(*log), boost::bad_get);
}

TEST(Message_router, unknown_receivers_are_refused)
{
    msg::Message_router router;
    // Nothing is connected yet, so no receiver has the id 7. Subscribing throws, whereas send_to
    // reports the same case by returning false.
    EXPECT_THROW(router.subscribe(7, msg::types::log), keldo::util::bus::Invalid_receiver_node_id);
    EXPECT_THROW(router.subscribe_all(7), keldo::util::bus::Invalid_receiver_node_id);
    EXPECT_FALSE(router.send_to(7, msg::make_message(), 0));

    auto counter = std::make_shared<Counter>();
    auto connection = attach(router, counter);
    // A direct send needs no subscription: this receiver is connected but subscribed to nothing.
    EXPECT_TRUE(router.send_to(connection.id, msg::make_message(msg::types::settings, 0), 0));
    EXPECT_TRUE(wait_until([&] { return counter->count() == 1; }));
}

TEST(Message_router, names_are_tied_to_receivers_both_ways)
{
    msg::Message_router router;
    auto counter = std::make_shared<Counter>();
    const auto first = attach(router, counter);
    const auto second = attach(router, counter);
    router.register_name(first.id, "keldo::prs::layer");
    EXPECT_EQ(router.id_of("keldo::prs::layer"), first.id);
    EXPECT_EQ(router.find_name(first.id), "keldo::prs::layer");
    // A name already taken fails as the first key, and a receiver that already has a name fails as
    // the second.
    EXPECT_THROW(router.register_name(second.id, "keldo::prs::layer"), keldo::First_already_present);
    EXPECT_THROW(router.register_name(first.id, "keldo::prs::control"), keldo::Second_already_present);
    // Lookup is case-sensitive, and id_of throws for an unknown name where find_id gives nullopt.
    EXPECT_THROW((void)router.id_of("keldo::prs::Layer"), std::out_of_range);
    EXPECT_EQ(router.find_id("keldo::prs::control"), std::nullopt);
}

} // namespace
