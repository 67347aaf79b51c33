// Messages per second through each scheduler engine variant the service can
// use, on the same work as a GStreamer line: a source, three pass-through
// stages and a sink, each side fed from a thread of its own. The synchronous
// variants run beside fakesrc ! identity ! identity ! identity ! fakesink,
// the executor variants beside the same line with a queue before each stage
// (four hand-overs between threads, as the executor's four hops). GStreamer
// runs in this process; the rounds alternate the sides, and every round
// gives its own ratios. The figure compared is the process's CPU time per
// message per hop (four hops on either side), with the wall-clock
// throughput beside it. Also the allocations that a message costs on its
// way beyond those of the message itself.
//
//     keldo_bench_scheduler_engine [rounds] [messages per run] [variant]
//
// A variant ("synchronous", "executor", "statistics") runs only the variants
// whose names hold it, as for a profile of one of them.
#include "keldo/cmp/component.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/man/component_manager.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"
#include "keldo/util/exec/task_queue.h"

#include "cpu_cost.h"

#include <boost/log/core.hpp>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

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
    std::uint64_t received() const { return received_.load(); }

    // Returns once the sink has received at least `count` messages, as a
    // GStreamer source waits for room in a full queue: it looks for a
    // moment and then sleeps until the sink wakes it. A thread that only
    // yielded would give its processor to any other thread that wants it,
    // which on a loaded machine is a whole time slice of someone else's.
    void wait_for(std::uint64_t count)
    {
        for (int attempt = 0; attempt < 2000; ++attempt)
        {
            if (received() >= count)
                return;
            keldo::util::exec::detail::spin_pause();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_.store(true);
        wake_.wait(lock, [&] { return received() >= count; });
        waiting_.store(false);
    }

  protected:
    bool process_message_exclusive(const std::string& pipe, const Input_message& message,
                                   const cmp::Delivery_record&) override
    {
        if (!info_.output_pipes().empty())
        {
            forward(pipe, message, message, output_pipe);
            return true;
        }
        // Sequentially consistent with the waiter's flag: either the waiter
        // sees this count before it sleeps, or this sees its flag and wakes
        // it under the lock, which it holds from its look until it sleeps.
        received_.fetch_add(1);
        if (waiting_.load())
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wake_.notify_one();
        }
        return true;
    }

  private:
    const cmp::Component_info& info_;
    std::atomic<std::uint64_t> received_{0};
    std::atomic<bool> waiting_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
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
    Running_chain(bool synchronous, keldo::po::Enable_option statistics, bool connected = true)
    {
        register_components();
        engine = keldo::sch::make_scheduler_engine(chain_pipeline(connected), synchronous, nullptr,
                                                   statistics, boost::posix_time::seconds(5), 10, {});
        if (!engine || !engine->initialize() || !engine->start())
            std::abort();
        const auto& data = engine->data();
        source = std::static_pointer_cast<Bench_component>(data.component(*data.component_index("src")));
        if (connected)
            sink = std::static_pointer_cast<Bench_component>(data.component(*data.component_index("sink")));
    }

    // At most ten messages are on their way at a time: an executor sender
    // with ten waiting deliveries drops the next one, and fewer in the chain
    // would leave its workers idle. `sent` numbers the message about to go,
    // from 1; it goes once at most nine of those before it are on their
    // way, so that no sender has more than nine deliveries waiting when it
    // joins them.
    void send(std::uint64_t sent)
    {
        if (sink && sent > window)
            sink->wait_for(sent - window);
        source->emit();
    }

    void drain(std::uint64_t sent) const
    {
        if (sink)
            sink->wait_for(sent);
    }

    static constexpr std::uint64_t window = 10;
    std::shared_ptr<keldo::sch::Scheduler_engine> engine;
    std::shared_ptr<Bench_component> source;
    std::shared_ptr<Bench_component> sink;
};

using keldo::bench::Sample;
using keldo::bench::self_usage;

// Either side moves every message over four hops.
constexpr double hops = 4;

// One run of `count` messages from the source's thread (this one) until the
// sink has them all; its units are message hops.
Sample engine_run(Running_chain& chain, std::uint64_t count)
{
    const std::uint64_t first = chain.sink->received();
    const auto before = self_usage();
    for (std::uint64_t n = first + 1; n <= first + count; ++n)
        chain.send(n);
    chain.drain(first + count);
    return keldo::bench::between(before, self_usage(), static_cast<double>(count) * hops);
}

// One run of a GStreamer line, its units buffer hops: the source's streaming thread
// pushes `count` buffers; timed from PLAYING to end of stream, after the
// line has prerolled in PAUSED (its threads made, its queues holding up to
// their 200 buffers each, which it then passes without being timed: a
// start that favours the reference).
Sample gstreamer_run(const std::string& stages, std::uint64_t count)
{
    const std::string description =
        "fakesrc num-buffers=" + std::to_string(count) + " sizemax=64 ! " + stages;
    GError* error = nullptr;
    GstElement* line = gst_parse_launch(description.c_str(), &error);
    if (!line || error)
    {
        std::fprintf(stderr, "GStreamer line '%s' failed: %s\n", description.c_str(),
                     error ? error->message : "?");
        std::exit(1);
    }
    gst_element_set_state(line, GST_STATE_PAUSED);
    gst_element_get_state(line, nullptr, nullptr, GST_CLOCK_TIME_NONE);
    GstBus* bus = gst_element_get_bus(line);
    const auto before = self_usage();
    gst_element_set_state(line, GST_STATE_PLAYING);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const auto after = self_usage();
    const bool failed = GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR;
    gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(line, GST_STATE_NULL);
    gst_object_unref(line);
    if (failed)
    {
        std::fprintf(stderr, "GStreamer line '%s' ended in an error\n", description.c_str());
        std::exit(1);
    }
    return keldo::bench::between(before, after, static_cast<double>(count) * hops);
}

struct Figure
{
    const char* name;
    bool synchronous;
    keldo::po::Enable_option statistics;
    keldo::bench::Side side;
    // The reference's runs of this figure's rounds, each right before it.
    keldo::bench::Side reference;
};

// Allocations per message beyond those of making and sending it from an
// unconnected source.
double delivery_allocations(bool synchronous, keldo::po::Enable_option statistics)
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
    Running_chain alone(synchronous, statistics, false);
    Running_chain chain(synchronous, statistics);
    return per_message(chain) - per_message(alone);
}

} // namespace

int main(int argc, char** argv)
{
    boost::log::core::get()->set_logging_enabled(false);
    const auto pool = keldo::ext::bst::asio::Io_service_context::instance();
    gst_init(&argc, &argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::uint64_t count = argc > 2 ? std::max(1000ull, std::strtoull(argv[2], nullptr, 10)) : 300000;
    // CPU per message hop against GStreamer's per buffer hop: at most half
    // the plain line's for the synchronous variants, at most the queued
    // line's for the executor variants, whose throughput is also to reach
    // the queued line's.
    constexpr double synchronous_target = 0.5;
    constexpr double executor_target = 1.0;
    constexpr double executor_throughput_target = 1.0;

    using keldo::po::Enable_option;
    const std::string direct_name = "fakesrc ! identity ! identity ! identity ! fakesink";
    const std::string direct_stages = "identity ! identity ! identity ! fakesink sync=false";
    const std::string queued_name =
        "fakesrc ! queue ! identity ! queue ! identity ! queue ! identity ! queue ! fakesink";
    const std::string queued_stages =
        "queue ! identity ! queue ! identity ! queue ! identity ! queue ! fakesink sync=false";
    const auto side = [](const std::string& name) { return keldo::bench::Side{name, "hop", 1e6, "us", {}}; };
    Figure figures[] = {
        {"synchronous engine", true, Enable_option::off, side("synchronous engine"), side(direct_name)},
        {"synchronous engine with statistics", true, Enable_option::on,
         side("synchronous engine with statistics"), side(direct_name)},
        {"executor engine", false, Enable_option::off, side("executor engine"), side(queued_name)},
        {"executor engine with statistics (the service's default)", false, Enable_option::on,
         side("executor engine with statistics"), side(queued_name)},
    };
    const std::string only = argc > 3 ? argv[3] : "";
    const auto runs = [&only](const Figure& figure)
    { return std::string(figure.name).find(only) != std::string::npos; };
    std::vector<std::unique_ptr<Running_chain>> chains;
    for (const Figure& figure : figures)
    {
        if (!runs(figure))
        {
            chains.push_back(nullptr);
            continue;
        }
        chains.push_back(std::make_unique<Running_chain>(figure.synchronous, figure.statistics));
        // Warm: queues and tables grown, and the statistics window opened by
        // the first tick of the process's timer.
        engine_run(*chains.back(), count / 10);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    std::printf("%d rounds of %llu messages per run; each round runs every variant once, each right after "
                "its reference, and prints the variants' ratios of CPU per hop in the order below\n",
                rounds, static_cast<unsigned long long>(count));
    for (int round = 0; round < rounds; ++round)
    {
        std::printf("round %d:", round + 1);
        for (std::size_t i = 0; i < std::size(figures); ++i)
        {
            // Each figure's reference runs right before it, so that the two
            // see the same stretch of a busy machine.
            Figure& figure = figures[i];
            if (!runs(figure))
                continue;
            figure.reference.rounds.push_back(
                gstreamer_run(figure.synchronous ? direct_stages : queued_stages, count));
            figure.side.rounds.push_back(engine_run(*chains[i], count));
            std::printf(" %.2f", figure.side.rounds.back().cpu_per_unit() /
                                     figure.reference.rounds.back().cpu_per_unit());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    for (const Figure& figure : figures)
    {
        if (!runs(figure))
            continue;
        std::printf("\n");
        keldo::bench::print_cpu_figure(figure.name, figure.side, figure.reference,
                                       figure.synchronous ? synchronous_target : executor_target);
        keldo::bench::print_throughput_figure(figure.side, figure.reference,
                                              figure.synchronous ? 0.0 : executor_throughput_target);
    }
    chains.clear();
    std::printf("Allocations per message beyond the message itself: synchronous %.2f, executor %.2f, "
                "executor with statistics %.2f\n",
                delivery_allocations(true, Enable_option::off),
                delivery_allocations(false, Enable_option::off),
                delivery_allocations(false, Enable_option::on));
    return 0;
}
