// Throughput of tasks posted to the shared thread pool, next to a plain
// boost::asio::thread_pool with as many threads posting the same tasks.
#include "keldo/ext/bst/asio/io_service_context.h"

#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/log/core.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <thread>

namespace
{
constexpr int tasks_per_round = 20000;

unsigned worker_count()
{
    return std::max(2u, std::thread::hardware_concurrency());
}

// The same small amount of work in every task.
void work()
{
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 2000; ++i)
        x = (x ^ (x >> 31)) * 0xbf58476d1ce4e5b9ull;
    benchmark::DoNotOptimize(x);
}

// Posts one round of tasks through post_one and waits until all have run.
template <typename Post> void round(Post&& post_one)
{
    std::atomic<int> remaining{tasks_per_round};
    std::promise<void> done;
    for (int i = 0; i < tasks_per_round; ++i)
    {
        post_one(
            [&]
            {
                work();
                if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
                    done.set_value();
            });
    }
    done.get_future().wait();
}

void keldo_pool(benchmark::State& state)
{
    // post keeps one more than the minimum free, so this gives worker_count threads.
    keldo::ext::bst::asio::Io_service_context pool(worker_count() - 1);
    for (auto _ : state)
        round([&](auto&& task) { pool.post(task); });
    state.SetItemsProcessed(state.iterations() * tasks_per_round);
    state.counters["threads"] = pool.thread_count();
}

void asio_thread_pool(benchmark::State& state)
{
    boost::asio::thread_pool pool(worker_count());
    for (auto _ : state)
        round([&](auto&& task) { boost::asio::post(pool, task); });
    state.SetItemsProcessed(state.iterations() * tasks_per_round);
    state.counters["threads"] = worker_count();
    pool.join();
}

} // namespace

int main(int argc, char** argv)
{
    // The pool's Debug lines would only interleave with the table.
    boost::log::core::get()->set_logging_enabled(false);

    benchmark::RegisterBenchmark("Io_service_context::post", keldo_pool)->MinTime(0.5)->UseRealTime();
    benchmark::RegisterBenchmark("boost::asio::thread_pool", asio_thread_pool)->MinTime(0.5)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    keldo::bench::Rate_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = reporter.last("Io_service_context::post");
    const double reference = reporter.last("boost::asio::thread_pool");
    if (ours <= 0 || reference <= 0)
        return 0;
    std::printf(
        "\nposted tasks per second: Io_service_context %.0f, boost::asio::thread_pool %.0f "
        "(%u threads, %d tasks per round)\nratio Io_service_context / boost::asio::thread_pool: %.2f\n",
        ours, reference, worker_count(), tasks_per_round, ours / reference);
    return 0;
}
