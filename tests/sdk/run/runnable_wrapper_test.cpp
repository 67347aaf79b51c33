#include "keldo/exception.h"
#include "keldo/run/blocking_runnable_wrapper.h"
#include "keldo/run/runnable_runner.h"
#include "keldo/run/runnable_wrapper_with_type.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using keldo::run::Runnable_runner;
using keldo::run::Runnable_runner_list;

struct Startable
{
    std::vector<std::string> calls;
    void start() { calls.push_back("start"); }
    void stop() { calls.push_back("stop"); }
};

TEST(Runnable_wrapper_with_type, forwards_to_the_wrapped_object_with_its_fixed_type)
{
    auto object = std::make_shared<Startable>();
    keldo::run::Runnable_wrapper_with_type<std::shared_ptr<Startable>, 1> non_blocking(object);
    keldo::run::Runnable_wrapper_with_type<std::shared_ptr<Startable>, 0> blocking(object);
    EXPECT_EQ(non_blocking.type(), 1);
    EXPECT_EQ(blocking.type(), 0);

    non_blocking.start();
    blocking.stop();
    EXPECT_EQ(object->calls, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(object.use_count(), 3); // shared ownership
}

TEST(Runnable_wrapper_with_type, null_pointer_throws)
{
    using Wrapper = keldo::run::Runnable_wrapper_with_type<std::shared_ptr<Startable>, 1>;
    EXPECT_THROW(Wrapper(nullptr), keldo::Invalid_pointer);
}

// A runner that notes its destruction.
struct Noting_runner : Runnable_runner
{
    Noting_runner(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    ~Noting_runner() override { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};

Runnable_runner_list make_list(std::vector<std::string>& log, const std::vector<std::string>& names)
{
    Runnable_runner_list list;
    for (const auto& name : names)
        list.push_back(std::make_unique<Noting_runner>(log, name));
    return list;
}

TEST(Runnable_runner_list, destroys_its_runners_from_last_to_first)
{
    std::vector<std::string> log;
    {
        auto list = make_list(log, {"a", "b", "c"});
        EXPECT_EQ(list.size(), 3u);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));

    log.clear();
    auto list = make_list(log, {"a", "b"});
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
}

TEST(Runnable_runner_list, assignment_clears_the_target_then_takes_over_in_order)
{
    std::vector<std::string> log;
    auto target = make_list(log, {"old1", "old2"});
    auto source = make_list(log, {"new1", "new2"});
    target = std::move(source);
    EXPECT_EQ(log, (std::vector<std::string>{"old2", "old1"}));
    EXPECT_EQ(target.size(), 2u);

    log.clear();
    target.clear();
    EXPECT_EQ(log, (std::vector<std::string>{"new2", "new1"}));
}

TEST(Runnable_runner_list, null_runner_throws)
{
    Runnable_runner_list list;
    EXPECT_THROW(list.push_back(nullptr), keldo::Invalid_pointer);
    EXPECT_TRUE(list.empty());
}

// A server whose stop ends its run for good unless rearmed, as the
// network servers' stops did.
struct Server
{
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
    int runs = 0;
    bool serving = false;

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++runs;
        serving = !stopped;
        changed.wait(lock, [this] { return stopped; });
        serving = false;
    }
    void stop()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        changed.notify_all();
    }
    void rearm()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopped = false;
    }
    bool is_serving()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return serving;
    }
};

// The engine starts a stopped component's runnables again: the second start
// serves again, and its stop ends it.
TEST(Blocking_runnable_wrapper, a_start_after_a_stop_runs_the_object_again)
{
    Server server;
    keldo::run::Blocking_runnable_wrapper wrapper([&] { server.run(); }, [&] { server.stop(); },
                                                  [&] { server.rearm(); });
    for (int run = 1; run <= 2; ++run)
    {
        std::thread started([&] { wrapper.start(); });
        EXPECT_TRUE(keldo::test::wait_until([&] { return server.is_serving(); })) << run;
        wrapper.stop();
        started.join();
        EXPECT_EQ(server.runs, run);
    }
}

} // namespace
