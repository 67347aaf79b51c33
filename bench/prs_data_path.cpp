// Pushes per second of one container message through the presentation
// layer's data path: presentation source adapter -> transformer adapter
// (a pass-through transformer) -> presentation sink adapter -> a counting
// presentation source, for 1 KB and 6 MB payloads, next to a bare
// boost::signals2 emission of the same shared pointer. The path shares the
// message all the way, so the payload's size must not matter.
#include "keldo/lyr/prs/runnable/presentation_adapters.h"
#include "keldo/lyr/prs/runnable/transformer_adapter.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <boost/log/core.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace
{
namespace prs = keldo::lyr::prs;

// Counts the CPU time of all threads in the process, so work the path might do on another thread
// is included. Only the difference of two readings is of use.
double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Joins whole seconds and nanoseconds: 2 s and 500,000,000 ns give 2.5.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Call it straight after the timed loop, with cpu_start read just before it, so that set-up stays
// out of the figure. With 0.5 s of CPU over 1,000,000 iterations the counter shows 500 ns.
void set_cpu_per_push(benchmark::State& state, double cpu_start)
{
    // Guards the division; a run without iterations gets no counter.
    if (state.iterations() > 0)
        state.counters["process_cpu_ns_per_push"] =
            (process_cpu_seconds() - cpu_start) * 1e9 / static_cast<double>(state.iterations());
}

// Builds a container with one data element of the given size. Both benchmarks call it once before
// timing, so filling 6 MB does not weigh on the rate.
std::shared_ptr<keldo::tsf::Data_container> message_of(std::size_t bytes)
{
    auto message = std::make_shared<keldo::tsf::Data_container>();
    message->write()->add_data()->set_buffer(std::string(bytes, '\x5a'));
    return message;
}

// Emits the very pointer it was given, so the timing covers the adapters rather than any
// transformation.
class Pass_through final : public keldo::tsf::Transformer
{
  public:
    Pass_through() : Transformer("pass") {}
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override { emit(data); }
    bool configure(const keldo::tsf::Description&, const keldo::tsf::Description&) override { return true; }
    keldo::tsf::Description input_description() const override { return {}; }
    keldo::tsf::Description output_description() const override { return {}; }
};

class Counting_source final : public keldo::lyr::Source
{
  public:
    Counting_source() : Source(keldo::lyr::Source_address{"bench", {}}, {}) {}
    // Counts, as the reference's receiver does.
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override { count += data ? 1 : 0; }
    void report_transformation() const override {}
    // Compared with the iteration count by data_path; a null message leaves it unchanged and so
    // shows up as a lost push.
    std::size_t count = 0;
};

void data_path(benchmark::State& state)
{
    const auto message = message_of(static_cast<std::size_t>(state.range(0)));
    auto view = std::make_shared<Counting_source>();
    auto source = std::make_shared<prs::runnable::Presentation_source_adapter>("bench", "cam1");
    auto transformer = std::make_shared<prs::runnable::Transformer_adapter>(std::make_shared<Pass_through>(), 1);
    auto sink = std::make_shared<prs::runnable::Presentation_sink_adapter>("bench", view);
    // Wiring runs from receiver to sender: each sink connects to the source before it. The casts
    // pick the interface meant, as the transformer adapter is a sink of Safe_message and a source
    // of Transformer_data.
    std::static_pointer_cast<prs::Sink_push<prs::Safe_message>>(transformer)->connect(source);
    std::static_pointer_cast<prs::Sink_push<prs::Transformer_data>>(sink)->connect(
        std::static_pointer_cast<prs::Source_push<prs::Transformer_data>>(transformer));
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state)
        source->push(message);
    set_cpu_per_push(state, cpu_start);
    // Read without waiting, so a push counts only if it has reached the view by the time the loop
    // ends.
    if (view->count != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("pushes lost on the way");
    state.SetItemsProcessed(state.iterations());
}

void bare_signal(benchmark::State& state)
{
    const auto message = message_of(static_cast<std::size_t>(state.range(0)));
    boost::signals2::signal<void(const std::shared_ptr<keldo::tsf::Data_container>&)> signal;
    std::size_t count = 0;
    // Makes the same null test as Counting_source, to keep the work per delivery alike.
    signal.connect([&count](const std::shared_ptr<keldo::tsf::Data_container>& m)
                   { count += m ? 1 : 0; });
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state)
        signal(message);
    set_cpu_per_push(state, cpu_start);
    // Keeps the count observable, so the compiler cannot drop the counting.
    benchmark::DoNotOptimize(count);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before any benchmark runs, so log records neither cost time nor mix with the table.
    boost::log::core::get()->set_logging_enabled(false);
    for (const long bytes : {1024L, 6L * 1024 * 1024})
    {
        // The size is part of the name: 6 * 1024 * 1024 gives "data path/6291456". The lookups
        // after the run spell out these names, so a changed size must be changed there too.
        benchmark::RegisterBenchmark(("data path/" + std::to_string(bytes)).c_str(), data_path)
            ->Arg(bytes)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("boost::signals2/" + std::to_string(bytes)).c_str(), bare_signal)
            ->Arg(bytes)
            ->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    keldo::bench::Rate_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double small = reporter.last("data path/1024");
    const double large = reporter.last("data path/6291456");
    const double bare_small = reporter.last("boost::signals2/1024");
    const double bare_large = reporter.last("boost::signals2/6291456");
    // All four rates are needed, three of them as divisors; otherwise the summary is left out and
    // the exit code is still 0.
    if (small <= 0 || large <= 0 || bare_small <= 0 || bare_large <= 0)
        return 0;
    // The targets are only printed and do not affect the exit code. For example, 2,000,000 pushes
    // against 5,000,000 bare emissions print 0.40.
    std::printf("\npushes per second: data path 1 KB %.0f, 6 MB %.0f; boost::signals2 1 KB %.0f, 6 MB %.0f\n"
                "ratio data path / boost::signals2: 1 KB %.2f, 6 MB %.2f (target at least 0.30)\n"
                "ratio data path 6 MB / 1 KB: %.2f (target at least 0.80)\n",
                small, large, bare_small, bare_large, small / bare_small, large / bare_large, large / small);
    return 0;
}
