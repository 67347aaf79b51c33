// Deliveries per second of the presentation layer's message router: a
// document message (type 7) dispatched to 8 subscribers, next to plain
// boost::asio::post of as many tasks onto the same shared pool. Both rates
// count deliveries that have run; the router's also pays for the bus lookup,
// the tracked slot and the shared message.
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/lyr/prs/message_router.h"

#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/log/core.hpp>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <future>
#include <memory>
#include <vector>

namespace
{
namespace msg = keldo::lyr::prs::msg;

constexpr int subscribers = 8;
constexpr int messages_per_round = 5000;
constexpr int deliveries_per_round = subscribers * messages_per_round;

// Counts deliveries down and wakes the round when the last has run.
struct Round_counter
{
    std::atomic<int> remaining{0};
    std::promise<void> done;

    void start()
    {
        done = std::promise<void>();
        remaining.store(deliveries_per_round, std::memory_order_release);
    }
    void delivered()
    {
        if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
            done.set_value();
    }
    void wait() { done.get_future().wait(); }
};

// CPU time of the whole process (the posting thread and the pool's workers).
double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void set_cpu_per_delivery(benchmark::State& state, double cpu_start)
{
    const double deliveries = static_cast<double>(state.iterations()) * deliveries_per_round;
    if (deliveries > 0)
        state.counters["process_cpu_ns_per_delivery"] =
            (process_cpu_seconds() - cpu_start) * 1e9 / deliveries;
}

void router_dispatch(benchmark::State& state)
{
    msg::Message_router router;
    auto counter = std::make_shared<Round_counter>();
    std::vector<msg::Message_router::Connection> connections;
    for (int i = 0; i < subscribers; ++i)
    {
        connections.push_back(router.connect([raw = counter.get()](const msg::Message_ptr&)
                                             { raw->delivered(); },
                                             std::weak_ptr<Round_counter>(counter)));
        router.subscribe(connections.back().id, msg::types::document);
    }
    const auto sender = router.connect(msg::Message_router::Slot([](const msg::Message_ptr&) {}));
    const msg::Message_ptr message = msg::make_message(msg::types::document, keldo::lyr::prs::Document());
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state)
    {
        counter->start();
        for (int i = 0; i < messages_per_round; ++i)
            benchmark::DoNotOptimize(router.dispatch(msg::types::document, message, sender.id));
        counter->wait();
    }
    set_cpu_per_delivery(state, cpu_start);
    state.SetItemsProcessed(state.iterations() * deliveries_per_round);
}

void plain_post(benchmark::State& state)
{
    const auto pool = keldo::ext::bst::asio::Io_service_context::instance();
    auto& io = *pool->io_service();
    Round_counter counter;
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state)
    {
        counter.start();
        for (int i = 0; i < deliveries_per_round; ++i)
            boost::asio::post(io, [&counter] { counter.delivered(); });
        counter.wait();
    }
    set_cpu_per_delivery(state, cpu_start);
    state.SetItemsProcessed(state.iterations() * deliveries_per_round);
}

} // namespace

int main(int argc, char** argv)
{
    // The pool's Debug lines would only interleave with the table.
    boost::log::core::get()->set_logging_enabled(false);

    benchmark::RegisterBenchmark("Message_router::dispatch", router_dispatch)->MinTime(0.5)->UseRealTime();
    benchmark::RegisterBenchmark("boost::asio::post", plain_post)->MinTime(0.5)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    keldo::bench::Rate_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = reporter.last("Message_router::dispatch");
    const double reference = reporter.last("boost::asio::post");
    if (ours <= 0 || reference <= 0)
        return 0;
    std::printf("\ndeliveries per second (wall): Message_router::dispatch to %d subscribers %.0f, "
                "boost::asio::post %.0f (%u pool threads)\nratio Message_router / boost::asio::post: %.2f "
                "(target at least 0.50)\n",
                subscribers, ours, reference,
                keldo::ext::bst::asio::Io_service_context::instance()->thread_count(), ours / reference);
    return 0;
}
