// Messages per second through a scheduler engine running a chain of three
// pass-through components, in the synchronous variant next to GStreamer's
// fakesrc ! identity ! fakesink, and in the executor variant next to the same
// line with queues between the elements; and the allocations that a message
// costs on its way beyond those of the message itself.
#include "keldo/cmp/component.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/man/component_manager.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"

#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <boost/log/core.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

// The replaced operators pair malloc with free themselves; GCC sees only the
// new expressions they serve.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{

std::atomic<std::uint64_t> allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace
{

namespace cmp = keldo::cmp;
namespace proto = keldo::pb::controlmessages::v1;

cmp::Component_pipes pipe(const char* id)
{
    cmp::Component_pipes pipes;
    pipes.emplace(id, cmp::Component_pipe(cmp::Message_type_set({"empty"}), id, ""));
    return pipes;
}

const cmp::Component_info source_info("bench::Source", {}, pipe("output"), 1, "Source", "", {}, "");
const cmp::Component_info pass_info("bench::Pass_through", pipe("input"), pipe("output"), 1, "Pass Through",
                                    "", {}, "");
const cmp::Component_info sink_info("bench::Sink", pipe("input"), {}, 1, "Sink", "", {}, "");

// Named once, as a component keeps its pipe names.
const std::string output_pipe = "output";

class Bench_component : public cmp::Component
{
  public:
    explicit Bench_component(const cmp::Component_info& info) : info_(info) {}
    const cmp::Component_info& get_component_info() const override { return info_; }

    void emit() { send(std::make_shared<cmp::Empty_message>(), output_pipe); }
    std::uint64_t received() const { return received_.load(std::memory_order_acquire); }

  protected:
    bool process_message_exclusive(const std::string& pipe, const Input_message& message,
                                   const cmp::Delivery_record&) override
    {
        if (info_.output_pipes().empty())
            received_.fetch_add(1, std::memory_order_release);
        else
            forward(pipe, message, message, output_pipe);
        return true;
    }

  private:
    const cmp::Component_info& info_;
    std::atomic<std::uint64_t> received_{0};
};

std::shared_ptr<cmp::man::Component_manager> register_components()
{
    static const auto manager = []
    {
        auto live = cmp::man::Component_manager::instance();
        for (const cmp::Component_info* info : {&source_info, &pass_info, &sink_info})
            live->register_component(*info, [info](const cmp::Property_id_to_value_map*)
                                     { return std::make_shared<Bench_component>(*info); });
        return live;
    }();
    return manager;
}

// src -> p1 -> p2 -> p3 -> sink, or the source alone.
proto::Pipeline chain_pipeline(bool connected)
{
    proto::Pipeline pipeline;
    pipeline.set_version(3);
    auto& settings = *pipeline.mutable_recordingsettings();
    settings.set_name("System V2 Pipeline");
    const char* names[] = {"src", "p1", "p2", "p3", "sink"};
    const cmp::Component_info* infos[] = {&source_info, &pass_info, &pass_info, &pass_info, &sink_info};
    for (int i = 0; i < (connected ? 5 : 1); ++i)
    {
        auto& component = *settings.add_pipelinecomponents();
        component.set_componenttype(infos[i]->type_name());
        component.set_id(i + 1);
        component.set_name(names[i]);
    }
    for (int i = 1; connected && i < 5; ++i)
    {
        auto& connection = *settings.add_pipelinecomponentconnections();
        connection.set_fromid(i);
        connection.set_toid(i + 1);
        connection.set_order(0);
        connection.set_threadmode(proto::PipelineComponentConnection::UNKNOWN);
        connection.set_frompipeid("output");
        connection.set_topipeid("input");
    }
    return pipeline;
}

struct Running_chain
{
    explicit Running_chain(bool synchronous, bool connected = true)
    {
        register_components();
        engine = keldo::sch::make_scheduler_engine(chain_pipeline(connected), synchronous, nullptr,
                                                   keldo::po::Enable_option::off,
                                                   boost::posix_time::seconds(5), 10, {});
        if (!engine || !engine->initialize() || !engine->start())
            std::abort();
        const auto& data = engine->data();
        source = std::static_pointer_cast<Bench_component>(data.component(*data.component_index("src")));
        if (connected)
            sink = std::static_pointer_cast<Bench_component>(data.component(*data.component_index("sink")));
    }

    // At most ten messages are on their way at a time: an executor sender
    // with ten waiting deliveries drops the next one, and fewer in the chain
    // would leave its workers idle.
    void send(std::uint64_t sent)
    {
        if (sink)
        {
            while (sent - sink->received() >= window)
                std::this_thread::yield();
        }
        source->emit();
    }

    void drain(std::uint64_t sent) const
    {
        while (sink && sink->received() < sent)
            std::this_thread::yield();
    }

    static constexpr std::uint64_t window = 10;
    std::shared_ptr<keldo::sch::Scheduler_engine> engine;
    std::shared_ptr<Bench_component> source;
    std::shared_ptr<Bench_component> sink;
};

void run_chain(benchmark::State& state, bool synchronous)
{
    Running_chain chain(synchronous);
    std::uint64_t sent = 0;
    for (auto _ : state)
        chain.send(++sent);
    chain.drain(sent);
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
}

void BM_synchronous_engine(benchmark::State& state)
{
    run_chain(state, true);
}
// Three runs of each, as for GStreamer: the figure is their median.
BENCHMARK(BM_synchronous_engine)->UseRealTime()->Repetitions(3);

void BM_executor_engine(benchmark::State& state)
{
    run_chain(state, false);
}
BENCHMARK(BM_executor_engine)->UseRealTime()->Repetitions(3);

// Seconds that one gst-launch-1.0 run takes; negative when it failed.
double gstreamer_seconds(const std::string& elements, int buffers)
{
    const std::string command = "gst-launch-1.0 -q fakesrc num-buffers=" + std::to_string(buffers) +
                                " sizemax=64 ! " + elements + " > /dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return -1.0;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return seconds.count();
}

double median_of_three(double a, double b, double c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Buffers per second of gst-launch-1.0 once it runs: the median of three runs
// of the given count, less the median time of a run of one buffer (the
// start-up), so that the reference is the pipeline's rate, not the process's.
double gstreamer_rate(const std::string& elements, int buffers, double& startup)
{
    const auto median_seconds = [&](int count)
    {
        return median_of_three(gstreamer_seconds(elements, count), gstreamer_seconds(elements, count),
                               gstreamer_seconds(elements, count));
    };
    startup = median_seconds(1);
    const double seconds = median_seconds(buffers);
    if (startup < 0 || seconds <= startup)
        return 0.0;
    return buffers / (seconds - startup);
}

// Allocations per message beyond those of making and sending it from an
// unconnected source.
double delivery_allocations(bool synchronous)
{
    constexpr std::uint64_t count = 20000;
    const auto per_message = [](Running_chain& chain)
    {
        for (std::uint64_t n = 1; n <= 1000; ++n)
            chain.send(n);
        chain.drain(1000);
        const std::uint64_t before = allocations.load();
        for (std::uint64_t n = 1001; n <= 1000 + count; ++n)
            chain.send(n);
        chain.drain(1000 + count);
        return static_cast<double>(allocations.load() - before) / count;
    };
    Running_chain alone(synchronous, false);
    Running_chain chain(synchronous);
    return per_message(chain) - per_message(alone);
}

} // namespace

int main(int argc, char** argv)
{
    boost::log::core::get()->set_logging_enabled(false);
    const auto pool = keldo::ext::bst::asio::Io_service_context::instance();
    benchmark::Initialize(&argc, argv);
    keldo::bench::Rate_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    constexpr int buffers = 1000000;
    double direct_startup = 0;
    double queued_startup = 0;
    const double gst_direct = gstreamer_rate("identity ! fakesink sync=false", buffers, direct_startup);
    const double gst_queued =
        gstreamer_rate("queue ! identity ! queue ! fakesink sync=false", buffers, queued_startup);
    const double synchronous = reporter.median("BM_synchronous_engine");
    const double executor = reporter.median("BM_executor_engine");
    std::printf(
        "\nReference: gst-launch-1.0 fakesrc num-buffers=%d sizemax=64 ! identity ! fakesink sync=false: "
        "%.0f buffers/s (median of 3, less %.3f s of start-up)\n",
        buffers, gst_direct, direct_startup);
    std::printf("Reference: the same with a queue between the elements: %.0f buffers/s (less %.3f s)\n",
                gst_queued, queued_startup);
    std::printf(
        "Synchronous engine, 3 pass-through stages: %.0f messages/s (median of 3), %.2f x GStreamer\n",
        synchronous, gst_direct > 0 ? synchronous / gst_direct : 0.0);
    std::printf("Executor engine, 3 pass-through stages: %.0f messages/s (median of 3), %.2f x GStreamer "
                "with queues\n",
                executor, gst_queued > 0 ? executor / gst_queued : 0.0);
    std::printf("Allocations per message beyond the message itself: synchronous %.2f, executor %.2f\n",
                delivery_allocations(true), delivery_allocations(false));
    return 0;
}
