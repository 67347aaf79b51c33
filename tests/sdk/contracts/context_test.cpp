// The resource context: its life on the thread that starts it, the turns it
// gives by connection id, and the starts and stops it refuses.
#include "keldo/contracts/context.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using keldo::contracts::Context;
using keldo::contracts::Context_reason;
using keldo::contracts::Context_state;

struct Resource
{
    int value = 7;
};

// What one handler saw, in order.
struct Journal
{
    void operator()(Resource* resource, Context_state state, Context_reason reason)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back(resource ? resource->value : -1, state, reason);
        thread = std::this_thread::get_id();
    }
    std::vector<std::tuple<int, Context_state, Context_reason>> seen()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<std::tuple<int, Context_state, Context_reason>> calls;
    std::thread::id thread;
};

std::unique_ptr<Resource> make_resource()
{
    return std::make_unique<Resource>();
}

TEST(Context, serves_requests_on_its_thread_in_order_and_tells_every_handler_of_each_state)
{
    Context<Resource> context(&make_resource);
    EXPECT_EQ(context.type(), 0);
    Journal first;
    Journal second;
    const auto a =
        context.connect([&](Resource* r, Context_state s, Context_reason why) { first(r, s, why); });
    const auto b =
        context.connect([&](Resource* r, Context_state s, Context_reason why) { second(r, s, why); });
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(b.id, 1);
    // Requests made before start wait for it.
    context.request(1);
    context.request(0);
    context.request(1);

    std::thread runner([&] { context.start(); });
    ASSERT_TRUE(keldo::test::wait_until([&] { return second.seen().size() == 4; }));
    context.stop();
    runner.join();

    using S = Context_state;
    using R = Context_reason;
    EXPECT_EQ(first.seen(), (std::vector<std::tuple<int, S, R>>{{7, S::Starting, R::State_changed},
                                                                {7, S::Started, R::State_changed},
                                                                {7, S::Started, R::Requested},
                                                                {7, S::Stopping, R::State_changed},
                                                                {7, S::Stopped, R::State_changed}}));
    EXPECT_EQ(second.seen(), (std::vector<std::tuple<int, S, R>>{{7, S::Starting, R::State_changed},
                                                                 {7, S::Started, R::State_changed},
                                                                 {7, S::Started, R::Requested},
                                                                 {7, S::Started, R::Requested},
                                                                 {7, S::Stopping, R::State_changed},
                                                                 {7, S::Stopped, R::State_changed}}));
    EXPECT_EQ(context.state(), Context_state::Stopped);
    // The resource stays until the context goes.
    ASSERT_NE(context.resource(), nullptr);
    EXPECT_EQ(context.resource()->value, 7);
}

TEST(Context, refuses_a_second_start_a_start_after_stop_and_a_stop_before_start)
{
    Context<Resource> running(&make_resource);
    std::thread runner([&] { running.start(); });
    ASSERT_TRUE(keldo::test::wait_until([&] { return running.state() == Context_state::Started; }));
    try
    {
        running.start();
        ADD_FAILURE() << "second start accepted";
    }
    catch (const keldo::contracts::Start_after_start& e)
    {
        EXPECT_STREQ(e.what(), "keldo::contracts: Start is called after start.");
    }
    running.stop();
    runner.join();
    EXPECT_THROW(running.start(), keldo::contracts::Start_after_stop);
    running.stop(); // stopped: nothing

    Context<Resource> idle(&make_resource);
    try
    {
        idle.stop();
        ADD_FAILURE() << "stop before start accepted";
    }
    catch (const keldo::contracts::Stop_before_start& e)
    {
        EXPECT_STREQ(e.what(), "keldo::contracts: Stop is called before start.");
    }
    EXPECT_EQ(idle.state(), Context_state::Stopped);
    EXPECT_THROW(idle.start(), keldo::contracts::Start_after_stop);
}

TEST(Context, request_takes_only_ids_that_connect_gave)
{
    Context<Resource> context(&make_resource);
    try
    {
        context.request(0);
        ADD_FAILURE() << "unknown id accepted";
    }
    catch (const keldo::contracts::Invalid_connection_id& e)
    {
        EXPECT_STREQ(e.what(), "keldo::contracts: Invalid connection ID.");
    }
    context.connect([](Resource*, Context_state, Context_reason) {});
    EXPECT_NO_THROW(context.request(0));
    EXPECT_THROW(context.request(1), keldo::contracts::Invalid_connection_id);
    EXPECT_THROW(context.request(-1), keldo::contracts::Invalid_connection_id);
}

TEST(Context, a_factory_without_resource_or_with_an_exception_fails_the_context)
{
    const std::vector<std::pair<const char*, Context<Resource>::Factory>> factories = {
        {"null", [] { return std::unique_ptr<Resource>(); }},
        {"throws", []() -> std::unique_ptr<Resource> { throw std::runtime_error("no camera"); }},
    };
    for (const auto& [name, factory] : factories)
    {
        Context<Resource> context(factory);
        Journal journal;
        const auto connection =
            context.connect([&](Resource* r, Context_state s, Context_reason why) { journal(r, s, why); });
        context.request(connection.id); // never served
        if (std::string(name) == "throws")
            EXPECT_THROW(context.start(), std::runtime_error) << name;
        else
            EXPECT_NO_THROW(context.start()) << name;
        EXPECT_EQ(context.state(), Context_state::Failed) << name;
        EXPECT_EQ(journal.seen(), (std::vector<std::tuple<int, Context_state, Context_reason>>{
                                      {-1, Context_state::Failed, Context_reason::State_changed}}))
            << name;
        EXPECT_NO_THROW(context.stop()) << name;
        EXPECT_THROW(context.start(), keldo::contracts::Start_after_start) << name;
    }
}

TEST(Context, a_disconnected_handler_hears_nothing_more_and_a_throwing_one_does_not_stop_the_others)
{
    Context<Resource> context(&make_resource);
    Journal quiet;
    Journal other;
    auto gone = context.connect([&](Resource* r, Context_state s, Context_reason why) { quiet(r, s, why); });
    context.connect([](Resource*, Context_state, Context_reason) { throw std::runtime_error("slot fails"); });
    const auto kept =
        context.connect([&](Resource* r, Context_state s, Context_reason why) { other(r, s, why); });
    gone.connection.disconnect();
    context.request(gone.id); // its handler is gone: skipped
    context.request(1);
    context.request(kept.id);
    std::thread runner([&] { context.start(); });
    ASSERT_TRUE(keldo::test::wait_until([&] { return other.seen().size() == 3; }));
    context.stop();
    runner.join();
    EXPECT_TRUE(quiet.seen().empty());
    EXPECT_EQ(other.seen().size(), 5u);
}

} // namespace
