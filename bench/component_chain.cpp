// Messages per second through a chain of pass-through components (processing
// policy 0 and 1), next to a plain boost::signals2 emission loop of the same
// length, and the ratio of the two.
#include "keldo/cmp/component.h"
#include "keldo/cmp/empty_message.h"

#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <boost/log/core.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace cmp = keldo::cmp;

// Both chains have this length, so the two rates compare the same number of hops.
constexpr int chain_length = 8;

// Describes a component with one input pipe "in" and one output pipe "out", both for the message
// type "empty". The policy is the only thing that differs between the two component benchmarks.
cmp::Component_info pass_through_info(std::int32_t policy)
{
    // Gives a map with one entry, in which the key and the pipe's own id are the same string.
    const auto pipe = [](const char* id)
    {
        cmp::Component_pipes pipes;
        pipes.emplace(id, cmp::Component_pipe(cmp::Message_type_set({"empty"}), id, ""));
        return pipes;
    };
    return cmp::Component_info("bench::Pass_through", pipe("in"), pipe("out"), policy, "Pass Through", "", {},
                               "");
}

// Forwards every input unchanged.
class Pass_through : public cmp::Component
{
  public:
    // The description is built once and kept in the object, because get_component_info hands out a
    // reference to it.
    explicit Pass_through(std::int32_t policy) : info_(pass_through_info(policy)) {}
    const cmp::Component_info& get_component_info() const override { return info_; }

  protected:
    // This override and the exclusive one have the same body, so a difference between the two
    // policies' figures doesn't come from this class.
    bool process_message(const std::string& pipe, const Input_message& message,
                         const cmp::Delivery_record&) override
    {
        return forward(pipe, message, message, "out");
    }
    bool process_message_exclusive(const std::string& pipe, const Input_message& message,
                                   const cmp::Delivery_record&) override
    {
        return forward(pipe, message, message, "out");
    }

  private:
    cmp::Component_info info_;
};

// Both benchmarks call this inside their timed loop, so the allocation and the source id are part
// of both rates.
std::shared_ptr<const cmp::Message> new_message()
{
    auto message = std::make_shared<cmp::Empty_message>();
    message->set_source_id("source");
    return message;
}

void component_chain(benchmark::State& state, std::int32_t policy)
{
    std::vector<std::unique_ptr<Pass_through>> chain;
    for (int i = 0; i < chain_length; ++i)
        chain.push_back(std::make_unique<Pass_through>(policy));
    // Compared right after the timed loop with no wait, so the check relies on each message having
    // reached the last component by the time receive returns.
    std::int64_t delivered = 0;
    for (int i = 0; i < chain_length; ++i)
    {
        // With a length of 8, components 0 to 6 pass messages to their successor and component 7
        // only counts them.
        if (i + 1 < chain_length)
        {
            // A plain pointer is enough: the chain vector was filled beforehand and owns every
            // component until the function ends.
            Pass_through* next = chain[i + 1].get();
            chain[i]->connect_output("out",
                                     [next](const cmp::Component::Input_message& m, const std::string& id)
                                     { next->receive("in", m, cmp::Delivery_record{id}); });
        }
        else
        {
            chain[i]->connect_output("out", [&delivered](const cmp::Component::Input_message&,
                                                         const std::string&) { ++delivered; });
        }
        // The output is connected before the component starts, and the first message is sent only
        // once the whole chain is running.
        const cmp::Component_context context;
        chain[i]->initialize_component(context);
        chain[i]->start_component();
    }
    for (auto _ : state)
        chain.front()->receive("in", new_message(), cmp::Delivery_record{"source"});
    if (delivered != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("messages were lost in the chain");
    // One item is one message through the whole chain, not one hop: 1000 iterations count as 1000
    // items, although they make 8000 hops.
    state.SetItemsProcessed(state.iterations());
    for (auto& component : chain)
        component->stop_component();
}

// The same chain as bare signals: each slot emits the next signal.
void signal_chain(benchmark::State& state)
{
    using Signal =
        boost::signals2::signal<void(const std::shared_ptr<const cmp::Message>&, const std::string&)>;
    std::vector<std::unique_ptr<Signal>> chain;
    for (int i = 0; i < chain_length; ++i)
        chain.push_back(std::make_unique<Signal>());
    std::int64_t delivered = 0;
    for (int i = 0; i < chain_length; ++i)
    {
        if (i + 1 < chain_length)
        {
            Signal* next = chain[i + 1].get();
            // The emissions nest: the call on the front signal returns only after the last slot
            // has counted the message.
            chain[i]->connect([next](const std::shared_ptr<const cmp::Message>& m, const std::string& id)
                              { (*next)(m, id); });
        }
        else
        {
            chain[i]->connect([&delivered](const std::shared_ptr<const cmp::Message>&, const std::string&)
                              { ++delivered; });
        }
    }
    for (auto _ : state)
        (*chain.front())(new_message(), "source");
    if (delivered != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("messages were lost in the chain");
    state.SetItemsProcessed(state.iterations());
}


} // namespace

int main(int argc, char** argv)
{
    // A dropped message would log; the figures are about the happy path.
    boost::log::core::get()->set_logging_enabled(false);

    // The same strings register the benchmarks and look up their rates in the reporter afterwards.
    const std::string concurrent = "component chain, policy 0";
    const std::string exclusive = "component chain, policy 1";
    const std::string reference = "boost::signals2 chain";
    benchmark::RegisterBenchmark(concurrent.c_str(), component_chain, std::int32_t(0))->MinTime(0.5);
    benchmark::RegisterBenchmark(exclusive.c_str(), component_chain, std::int32_t(1))->MinTime(0.5);
    benchmark::RegisterBenchmark(reference.c_str(), signal_chain)->MinTime(0.5);
    benchmark::Initialize(&argc, argv);
    keldo::bench::Rate_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double signals = reporter.last(reference);
    // Without a positive reference rate there is nothing to divide by, so the summary is left out
    // and the exit code is still 0.
    if (signals <= 0)
        return 0;
    std::printf("\nmessages per second through a chain of %d (boost::signals2 chain: %.0f)\n", chain_length,
                signals);
    for (const auto& name : {concurrent, exclusive})
    {
        const double ours = reporter.last(name);
        // A ratio below 1 means the components are slower: 2 million messages per second against 4
        // million prints 0.500.
        if (ours > 0)
            std::printf("%s: %.0f, ratio to boost::signals2 chain: %.3f\n", name.c_str(), ours, ours / signals);
    }
    return 0;
}
