#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/bst/asio/io_service_runnable_runner.h"
#include "keldo/run/simple_blocking_runnable.h"
#include "keldo/singleton_registry.h"

#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{
using keldo::ext::bst::asio::Io_service_context;
using keldo::ext::bst::asio::make_io_service_runner;
using keldo::run::Runnable;
using keldo::test::Captured_log;
using keldo::test::count_lines;
using keldo::test::wait_until;
using namespace std::chrono_literals;

// A non-blocking runnable (or one of any type) that notes its calls.
struct Noting_runnable : Runnable
{
    explicit Noting_runnable(int runnable_type) : runnable_type(runnable_type) {}
    int type() const override { return runnable_type; }
    void start() override
    {
        start_thread = std::this_thread::get_id();
        ++starts;
    }
    void stop() override { ++stops; }

    int runnable_type;
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::thread::id start_thread;
};

// A blocking runnable that counts its runs and teardowns.
struct Looping
{
    std::atomic<int> runs{0};
    std::atomic<int> teardowns{0};
    std::shared_ptr<keldo::run::Simple_blocking_runnable> runnable =
        std::make_shared<keldo::run::Simple_blocking_runnable>([this] { ++runs; }, 0.01, 0, nullptr,
                                                               [this] { ++teardowns; });
};

// Holds a worker busy until released. A released worker may return from its
// wait after the gate is gone, so it waits on a future of its own.
struct Gate
{
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<int> waiting{0};
    std::function<void()> hold()
    {
        return [this, opened = opened]
        {
            ++waiting;
            opened.wait();
        };
    }
};

TEST(Io_service_context, creation_starts_the_minimum_of_workers)
{
    Captured_log log;
    {
        Io_service_context pool(20);
        EXPECT_EQ(pool.thread_count(), 20u);
        EXPECT_EQ(pool.blocked_count(), 0u);
        EXPECT_EQ(count_lines(log, "Debug", "Thread pool with 20 threads created."), 1);
    }
    EXPECT_EQ(count_lines(log, "Debug", "Stopping thread pool with 20 threads (0 still blocked)..."), 1);
    EXPECT_EQ(count_lines(log, "Debug", "Thread pool with 20 threads stopped."), 1);
}

TEST(Io_service_context, pool_of_one_logs_nothing)
{
    Captured_log log;
    {
        Io_service_context pool(1);
        EXPECT_EQ(pool.thread_count(), 1u);
    }
    EXPECT_TRUE(log.messages().empty());
}

TEST(Io_service_context, log_status_reports_threads_and_blocked)
{
    Captured_log log;
    Io_service_context pool(3);
    pool.log_status();
    EXPECT_EQ(count_lines(log, "Debug", "Io_service_context: number of threads: 3 (0 blocked)."), 1);
}

TEST(Io_service_context, set_minimum_free_threads_grows_only_when_needed)
{
    Io_service_context pool(20);
    pool.set_minimum_free_threads(8);
    EXPECT_EQ(pool.thread_count(), 20u);
    pool.set_minimum_free_threads(30);
    EXPECT_EQ(pool.thread_count(), 30u);
    EXPECT_EQ(pool.minimum_free_threads(), 30u);
}

TEST(Io_service_context, post_grows_above_the_minimum_and_runs_the_function)
{
    Io_service_context pool(2);
    std::promise<std::thread::id> ran;
    pool.post([&] { ran.set_value(std::this_thread::get_id()); });
    auto done = ran.get_future();
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_NE(done.get(), std::this_thread::get_id());
    EXPECT_EQ(pool.thread_count(), 3u);
}

// A fixed-size context never grows: what is posted while its one thread is
// busy waits for it, and runs after it on that same thread, in order.
TEST(Io_service_context, fixed_size_context_keeps_its_threads_and_runs_posts_in_order)
{
    Captured_log log;
    const auto context = Io_service_context::make_fixed(1);
    EXPECT_TRUE(context->is_fixed_size());
    Gate gate;
    context->post(gate.hold());
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::promise<void> last;
    for (int i = 0; i < 5; ++i)
        context->post(
            [&, i]
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
                if (i == 4)
                    last.set_value();
            });
    // A blocking runnable would make a growing pool add a worker.
    auto runner = keldo::ext::bst::asio::make_io_service_runner(
        context, std::make_shared<keldo::run::Simple_blocking_runnable>([] {}, 0.01),
        keldo::ext::bst::asio::start_on_worker);
    context->set_minimum_free_threads(10);
    EXPECT_EQ(context->thread_count(), 1u);
    gate.open.set_value();
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    runner.reset();
    EXPECT_EQ(context->thread_count(), 1u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_TRUE(log.messages().empty());
}

// A throwing task is logged; the worker goes on serving and the process lives.
TEST(Io_service_context, exception_of_a_task_is_logged_and_the_worker_keeps_serving)
{
    Captured_log log;
    {
        Io_service_context pool(1);
        pool.post([] { throw std::runtime_error("disk full"); });
        pool.post([] { throw 7; });
        std::atomic<int> ran{0};
        for (int i = 0; i < 10; ++i)
            pool.post([&] { ++ran; });
        EXPECT_TRUE(wait_until([&] { return ran == 10; }));
    } // joined: every line is written

    EXPECT_EQ(count_lines(log, "Error", "Io_service_context: exception in a worker thread: disk full"), 1);
    EXPECT_EQ(
        count_lines(log, "Error", "Io_service_context: exception in a worker thread: unknown exception"), 1);
}

// The entry point's main thread serves the pool as one more worker.
TEST(Io_service_context, run_serves_the_calling_thread_until_the_service_stops)
{
    Captured_log log;
    Io_service_context pool(0);
    ASSERT_EQ(pool.thread_count(), 0u);
    std::thread::id ran_on;
    boost::asio::post(*pool.io_service(), [] { throw std::runtime_error("bad frame"); });
    boost::asio::post(*pool.io_service(),
                      [&]
                      {
                          ran_on = std::this_thread::get_id();
                          pool.io_service()->stop();
                      });
    pool.run();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(log.contains("Io_service_context: exception in a worker thread: bad frame"));
}

// Three blocking runnables, each started after the previous one has begun,
// each take a worker of their own while the minimum stays free.
TEST(Io_service_context, keeps_the_minimum_free_while_blocking_runnables_hold_workers)
{
    auto pool = std::make_shared<Io_service_context>(20);
    std::vector<Looping> loops(3);
    std::vector<std::unique_ptr<keldo::run::Runnable_runner>> runners;
    for (auto& loop : loops)
    {
        runners.push_back(make_io_service_runner(pool, loop.runnable, 0));
        ASSERT_TRUE(wait_until([&] { return loop.runs >= 1; }));
    }
    EXPECT_EQ(pool->thread_count(), 23u);
    EXPECT_EQ(pool->blocked_count(), 3u);

    // The free workers still serve other work at once.
    Gate gate;
    for (int i = 0; i < 20; ++i)
        boost::asio::post(*pool->io_service(), gate.hold());
    EXPECT_TRUE(wait_until([&] { return gate.waiting == 20; }));
    gate.open.set_value();

    // Destroying a runner returns after its loop has ended and its worker is free.
    for (std::size_t i = runners.size(); i-- > 0;)
    {
        runners[i].reset();
        EXPECT_EQ(loops[i].teardowns, 1);
        EXPECT_EQ(pool->blocked_count(), i);
    }
    EXPECT_EQ(pool->thread_count(), 23u); // workers are never removed
}

TEST(Io_service_context, blocking_runnable_stops_when_its_runner_stops)
{
    auto pool = std::make_shared<Io_service_context>(2);
    Looping loop;
    {
        keldo::run::Runnable_runner_list runners;
        runners.push_back(make_io_service_runner(pool, loop.runnable, 1));
        ASSERT_TRUE(wait_until([&] { return loop.runs >= 3; }));
    }
    EXPECT_EQ(loop.teardowns, 1);
    const int runs = loop.runs;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(loop.runs, runs);
    EXPECT_EQ(pool->blocked_count(), 0u);
}

TEST(Io_service_context, non_blocking_start_mode_chooses_the_starting_thread)
{
    auto pool = std::make_shared<Io_service_context>(2);

    auto at_once = std::make_shared<Noting_runnable>(Runnable::non_blocking);
    auto runner = make_io_service_runner(pool, at_once, keldo::ext::bst::asio::start_on_calling_thread);
    EXPECT_EQ(at_once->starts, 1);
    EXPECT_EQ(at_once->start_thread, std::this_thread::get_id());
    runner.reset();
    EXPECT_EQ(at_once->stops, 1);

    auto posted = std::make_shared<Noting_runnable>(Runnable::non_blocking);
    runner = make_io_service_runner(pool, posted, keldo::ext::bst::asio::start_on_worker);
    ASSERT_TRUE(wait_until([&] { return posted->starts == 1; }));
    EXPECT_NE(posted->start_thread, std::this_thread::get_id());
    runner.reset();
    EXPECT_EQ(posted->stops, 1);
    EXPECT_EQ(pool->blocked_count(), 0u);
}

TEST(Io_service_context, runnable_of_unknown_type_is_never_started_but_stopped)
{
    auto pool = std::make_shared<Io_service_context>(1);
    auto odd = std::make_shared<Noting_runnable>(7);
    make_io_service_runner(pool, odd, 1).reset();
    EXPECT_EQ(odd->starts, 0);
    EXPECT_EQ(odd->stops, 1);
}

TEST(Io_service_context, null_runnable_or_pool_throws)
{
    auto pool = std::make_shared<Io_service_context>(1);
    EXPECT_THROW(make_io_service_runner(pool, nullptr, 0), keldo::Invalid_pointer);
    EXPECT_THROW(make_io_service_runner(nullptr, std::make_shared<Noting_runnable>(1), 0),
                 keldo::Invalid_pointer);
}

// A runner destroyed before its job has reached a worker must not leave the
// runnable to start later with nobody to stop it.
TEST(Io_service_context, runnable_whose_runner_is_gone_before_its_job_begins_never_starts)
{
    struct Case
    {
        int type;
        int start_mode;
    };
    for (const Case c : {Case{Runnable::blocking, 0}, Case{Runnable::non_blocking, 1}})
    {
        SCOPED_TRACE(c.type);
        auto pool = std::make_shared<Io_service_context>(1);
        Gate gate;
        pool->post(gate.hold()); // grows to two workers
        pool->post(gate.hold());
        ASSERT_TRUE(wait_until([&] { return gate.waiting == 2; }));
        ASSERT_EQ(pool->thread_count(), 2u);

        Looping loop;
        auto other = std::make_shared<Noting_runnable>(Runnable::non_blocking);
        std::shared_ptr<Runnable> runnable = c.type == Runnable::blocking
                                                 ? std::shared_ptr<Runnable>(loop.runnable)
                                                 : std::shared_ptr<Runnable>(other);
        // Both workers are busy but not blocked by a runnable, so the runner adds none.
        auto runner = make_io_service_runner(pool, runnable, c.start_mode);
        runner.reset();
        ASSERT_EQ(pool->thread_count(), 2u);
        gate.open.set_value();

        // The job has run (or been dropped) once it no longer holds the runnable.
        ASSERT_TRUE(wait_until([&] { return runnable.use_count() <= 2; }));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(loop.runs, 0);
        EXPECT_EQ(other->starts, 0);
        EXPECT_EQ(pool->blocked_count(), 0u);
    }
}

// Releasing the last owner of the pool on one of its own workers must not end
// the process (a worker cannot join itself).
TEST(Io_service_context, last_release_on_its_own_worker_does_not_end_the_process)
{
    Captured_log log;
    auto pool = std::make_shared<Io_service_context>(2);
    std::promise<void> go;
    std::promise<void> released;
    auto go_future = go.get_future().share();
    pool->post(
        [keep = pool, go_future, &released]() mutable
        {
            go_future.wait();
            keep.reset();
            released.set_value();
        });
    pool.reset();
    go.set_value();
    auto done = released.get_future();
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(log.contains("Thread pool with 3 threads stopped."));
}

TEST(Io_service_context, instance_is_the_registered_shared_pool)
{
    auto first = Io_service_context::instance();
    auto second = Io_service_context::instance();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->thread_count(), 20u);
    EXPECT_TRUE(keldo::Singleton_registry::instance()->is_registered(typeid(Io_service_context)));
    EXPECT_EQ(Io_service_context::use_count(), 2);

    first.reset();
    second.reset();
    EXPECT_EQ(Io_service_context::use_count(), 0);
    auto fresh = Io_service_context::instance();
    EXPECT_EQ(fresh->thread_count(), 20u);
}

} // namespace
