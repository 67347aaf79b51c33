#include "engine_fixture.h"

#include "keldo/cmp/held_delivery.h"

#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/sch/eng/scheduler_engine_variants.h"
#include "keldo/sch/scheduler_engine.h"
#include "keldo/util/value_map.h"

#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace keldo::test;
using keldo::cmp::component_state::Initialized;
using keldo::cmp::component_state::Running;
using keldo::po::Enable_option;

const std::string source = keldo::test::source_type();
const std::string pass = keldo::test::pass_through_type();
const std::string sink = keldo::test::sink_type();

using Engine_test = keldo::test::Engine_test;

// src -> pass -> sink, and pass -> out.
const std::string chain =
    v2_pipeline(component(1, "src", source) + component(2, "pass", pass) + component(3, "sink", sink) +
                output_pipe(4, "out") + connection(1, "output", 2, "input") +
                connection(2, "output", 3, "input") + connection(2, "output", 4, ""));

// src -> sink, the sink taking delay_ms over each message.
std::string source_into_sink(const std::string& delay_ms)
{
    return v2_pipeline(component(1, "src", source) +
                       component(2, "sink", sink, property("process_delay_ms", delay_ms)) +
                       connection(1, "output", 2, "input"));
}

// What a pipeline output pipe hands its subscribers, as numbers.
class Output_collector
{
  public:
    explicit Output_collector(keldo::sch::Scheduler_pipe& pipe)
        : connection_(pipe.subscribe(
              [this](const std::shared_ptr<const keldo::sch::Scheduler_output>& output)
              {
                  const std::lock_guard<std::mutex> lock(mutex_);
                  for (const auto& [name, message] : output->outputs())
                  {
                      names_.insert(name);
                      if (const auto* numbered = dynamic_cast<const Numbered_message*>(message.get()))
                          numbers_.push_back(numbered->number());
                  }
                  ++outputs_;
              }))
    {
    }

    std::vector<int> numbers() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return numbers_;
    }
    std::set<std::string> names() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }
    int outputs() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return outputs_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<int> numbers_;
    std::set<std::string> names_;
    int outputs_ = 0;
    boost::signals2::scoped_connection connection_;
};

// Emits the numbers with at most a few of them in the pipeline at a time, so
// that no executor sender ever has ten deliveries waiting.
void emit_paced(Pipeline_test_component& from, const Pipeline_test_component& to, int count)
{
    const int window = 4;
    for (int n = 0; n < count; ++n)
    {
        ASSERT_TRUE(wait_until([&] { return static_cast<int>(to.received_count()) > n - window; }));
        from.emit(n);
    }
    ASSERT_TRUE(wait_until([&] { return static_cast<int>(to.received_count()) == count; }));
}

struct Variant
{
    const char* name;
    bool synchronous;
    Enable_option statistics;

    Engine_options options() const
    {
        Engine_options options;
        options.synchronous = synchronous;
        options.statistics = statistics;
        return options;
    }
};

const std::vector<Variant> variants = {
    {"synchronous", true, Enable_option::off},
    {"synchronous with statistics", true, Enable_option::on},
    {"executor", false, Enable_option::off},
    {"executor with statistics", false, Enable_option::on},
};

TEST_F(Engine_test, every_variant_runs_the_pipeline_in_order_and_stops_it)
{
    for (const Variant& variant : variants)
    {
        SCOPED_TRACE(variant.name);
        const auto options = variant.options();
        const auto engine = build_engine(chain, options);
        ASSERT_NE(engine, nullptr);
        const auto src = component_of(*engine, "src");
        const auto passing = component_of(*engine, "pass");
        const auto sunk = component_of(*engine, "sink");
        Output_collector out(*pipe_of(*engine, "out"));

        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());
        EXPECT_EQ(sunk->get_state(), Running);
        EXPECT_EQ(sunk->notify_calls.load(), 1);
        const int count = 200;
        emit_paced(*src, *sunk, count);

        std::vector<int> expected(count);
        for (int n = 0; n < count; ++n)
            expected[n] = n;
        // Exclusive receivers take their deliveries one at a time, in order.
        EXPECT_EQ(sunk->received(), expected);
        EXPECT_EQ(passing->received(), expected);
        ASSERT_TRUE(wait_until([&] { return out.outputs() == count; }));
        // The output pipe's receiver is concurrent: the messages all arrive,
        // in order only when delivered synchronously.
        auto outputs = out.numbers();
        if (!variant.synchronous)
            std::sort(outputs.begin(), outputs.end());
        EXPECT_EQ(outputs, expected);
        EXPECT_EQ(out.names(), (std::set<std::string>{"out"}));

        engine->stop();
        for (const auto& component : {src, passing, sunk})
        {
            EXPECT_EQ(component->get_state(), Initialized);
            EXPECT_EQ(component->stop_calls.load(), 1);
        }
        // Stopped components take nothing.
        src->emit(count);
        EXPECT_EQ(passing->received_count(), static_cast<std::size_t>(count));
    }
}

TEST_F(Engine_test, destroying_a_running_engine_stops_its_components_first)
{
    for (const Variant& variant : variants)
    {
        SCOPED_TRACE(variant.name);
        Captured_log log;
        const auto options = variant.options();
        auto engine = build_engine(chain, options);
        ASSERT_NE(engine, nullptr);
        const auto src = component_of(*engine, "src");
        const auto sunk = component_of(*engine, "sink");
        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());
        emit_paced(*src, *sunk, 20);

        engine.reset();

        EXPECT_EQ(src->get_state(), Initialized);
        EXPECT_EQ(sunk->stop_calls.load(), 1);
        EXPECT_EQ(count_lines(log, "Info", "Scheduler engine: Pipeline stopped."), 1);
        const int executors = variant.synchronous ? 0 : 1;
        EXPECT_EQ(count_lines(log, "Debug", "Executor: 5 blocking runnables are started."), executors);
        EXPECT_EQ(count_lines(log, "Debug", "Executor: Stopping 5 blocking runnables..."), executors);
        // The components outlive the engine, but the pipe nodes are gone.
        src->emit(99);
        EXPECT_EQ(sunk->received_count(), 20u);
    }
}

TEST_F(Engine_test, the_engine_state_machine_answers_each_operation_in_each_state)
{
    const auto engine = build_engine(chain);
    ASSERT_NE(engine, nullptr);
    const auto sunk = component_of(*engine, "sink");

    engine->stop();
    EXPECT_FALSE(engine->start());
    EXPECT_EQ(sunk->stop_calls.load(), 0);

    EXPECT_TRUE(engine->initialize());
    EXPECT_TRUE(engine->initialize());
    EXPECT_EQ(sunk->initialize_calls.load(), 1);

    EXPECT_TRUE(engine->start());
    EXPECT_TRUE(engine->start());
    engine->begin_stopping();
    EXPECT_TRUE(engine->start());
    EXPECT_EQ(sunk->start_calls.load(), 1);
    EXPECT_EQ(sunk->get_state(), Running);

    engine->stop();
    engine->stop();
    EXPECT_EQ(sunk->stop_calls.load(), 1);
    // A stopped pipeline starts again with the same components.
    EXPECT_TRUE(engine->start());
    EXPECT_EQ(sunk->start_calls.load(), 2);
    EXPECT_EQ(sunk->initialize_calls.load(), 1);
}

TEST_F(Engine_test, a_failed_start_keeps_the_engine_initialized)
{
    const auto engine = build_engine(
        v2_pipeline(component(1, "a", sink) + component(2, "b", sink, property("fail_start", "1"))));
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->initialize());
    EXPECT_FALSE(engine->start());
    const auto a = component_of(*engine, "a");
    EXPECT_EQ(a->get_state(), Initialized);
    // Not running: a stop has nothing to do.
    const int stops = a->stop_calls.load();
    engine->stop();
    EXPECT_EQ(a->stop_calls.load(), stops);
}

TEST_F(Engine_test, pipeline_inputs_pass_only_while_the_engine_runs)
{
    const auto engine = build_engine(v2_pipeline(
        input_pipe(1, "in") + input_pipe(2, "unused") + component(3, "src", source) +
        component(4, "sink", sink) + connection(1, "", 4, "input") + connection(3, "output", 4, "input")));
    ASSERT_NE(engine, nullptr);
    keldo::sch::Scheduler_pipe::Source_signal writer;
    keldo::sch::Scheduler_pipe::Source_signal unused_writer;
    const auto in = pipe_of(*engine, "in");
    ASSERT_TRUE(in->attach_source(writer));
    ASSERT_TRUE(pipe_of(*engine, "unused")->attach_source(unused_writer));
    const auto sunk = component_of(*engine, "sink");
    const auto write = [&writer](int n) { writer(std::make_shared<Numbered_message>(n)); };

    ASSERT_TRUE(engine->initialize());
    write(0);
    ASSERT_TRUE(engine->start());
    write(1);
    unused_writer(std::make_shared<Numbered_message>(2));
    engine->begin_stopping();
    write(3);
    // Inputs are off, component outputs still flow.
    component_of(*engine, "src")->emit(4);
    engine->stop();
    write(5);

    EXPECT_EQ(sunk->received(), (std::vector<int>{1, 4}));
    EXPECT_FALSE(pipe_of(*engine, "sink"));
    EXPECT_FALSE(
        in->subscribe([](const std::shared_ptr<const keldo::sch::Scheduler_output>&) {}).connected());
}

TEST_F(Engine_test, a_connection_listed_twice_delivers_twice)
{
    const auto engine =
        build_engine(v2_pipeline(component(1, "src", source) + component(2, "sink", sink) +
                                 connection(1, "output", 2, "input") + connection(1, "output", 2, "input")));
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    component_of(*engine, "src")->emit(7);
    EXPECT_EQ(component_of(*engine, "sink")->received(), (std::vector<int>{7, 7}));
}

// A cycle of synchronous connections ends where a delivery would nest too
// deep or would enter an exclusive component that the thread is inside.
TEST_F(Engine_test, a_cycle_of_synchronous_connections_ends_with_a_warning)
{
    struct Case
    {
        std::string type;
        std::size_t deliveries;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {keldo::test::concurrent_pass_through_type(), 100, "deliveries nested more than 100 deep."},
        {pass, 2, "the component is processing a message on this thread already."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        Captured_log log;
        const auto engine = build_engine(
            v2_pipeline(component(1, "src", source) + component(2, "a", c.type) + component(3, "b", c.type) +
                        connection(1, "output", 2, "input") + connection(2, "output", 3, "input") +
                        connection(3, "output", 2, "input")));
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());

        component_of(*engine, "src")->emit(1);

        EXPECT_EQ(component_of(*engine, "a")->received_count() + component_of(*engine, "b")->received_count(),
                  c.deliveries);
        EXPECT_EQ(
            count_lines(
                log, "Warning",
                std::string("Scheduler engine: Message to input pipe 'input' of component 'a' dropped: ") +
                    c.reason),
            1);
    }
}

TEST_F(Engine_test, the_builder_refuses_bad_settings_with_its_messages)
{
    struct Case
    {
        const char* name;
        boost::posix_time::time_duration interval;
        std::uint64_t capacity;
        const char* line;
    };
    using boost::posix_time::seconds;
    const std::vector<Case> cases = {
        {"zero interval", seconds(0), 10, "Connection statistics computation interval is not positive."},
        {"negative interval", seconds(-1), 10, "Connection statistics computation interval is not positive."},
        {"infinite interval", boost::posix_time::time_duration(boost::posix_time::pos_infin), 10,
         "Connection statistics computation interval is not positive."},
        {"no interval", boost::posix_time::time_duration(boost::posix_time::not_a_date_time), 10,
         "Connection statistics computation interval is not positive."},
        {"zero capacity", seconds(5), 0, "Output cache capacity is zero."},
    };
    register_pipeline_components();
    const auto pipeline = parse_pipeline(chain);
    for (const Case& c : cases)
    {
        for (const bool synchronous : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (synchronous ? ", synchronous" : ", executor"));
            Captured_log log;
            EXPECT_EQ(keldo::sch::make_scheduler_engine(pipeline, synchronous, nullptr, Enable_option::off,
                                                        c.interval, c.capacity, {}),
                      nullptr);
            EXPECT_EQ(count_lines(log, "Error", std::string("Scheduler engine builder: ") + c.line), 1);
        }
    }

    Captured_log log;
    EXPECT_EQ(keldo::sch::make_scheduler_engine(pipeline, true, nullptr, static_cast<Enable_option>(2),
                                                seconds(5), 10, {}),
              nullptr);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_NE(
        keldo::sch::make_scheduler_engine(pipeline, true, nullptr, Enable_option::on, seconds(5), 1, {}),
        nullptr);
}

TEST_F(Engine_test, settings_that_are_absent_or_of_another_type_take_their_defaults)
{
    register_pipeline_components();
    const auto pipeline = parse_pipeline(chain);
    keldo::util::Value_map empty;
    EXPECT_NE(keldo::sch::eng::Scheduler_engine_builder<keldo::sch::eng::Synchronous_engine>::build(pipeline,
                                                                                                    empty),
              nullptr);

    keldo::util::Value_map wrong_types;
    wrong_types.add(keldo::sch::builder_setting::connection_statistics_interval(), 0);
    wrong_types.add(keldo::sch::builder_setting::output_cache_capacity(), 0);
    wrong_types.add(keldo::sch::builder_setting::reinitialize_component_id_set(), std::string("x"));
    EXPECT_FALSE(wrong_types.add(keldo::sch::builder_setting::output_cache_capacity(), std::uint64_t(5)));
    EXPECT_FALSE(wrong_types.get<std::uint64_t>(keldo::sch::builder_setting::output_cache_capacity()));
    EXPECT_NE(keldo::sch::eng::Scheduler_engine_builder<keldo::sch::eng::Executor_engine>::build(pipeline,
                                                                                                 wrong_types),
              nullptr);
}

TEST_F(Engine_test, statistics_variants_report_each_measured_connection)
{
    Engine_options options;
    options.statistics = Enable_option::on;
    options.interval = boost::posix_time::milliseconds(300);
    const auto engine = build_engine(chain, options);
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    const auto src = component_of(*engine, "src");

    keldo::pb::controlmessages::v1::GetConnectionStatisticsResponseMessage response;
    int n = 0;
    ASSERT_TRUE(wait_until(
        [&]
        {
            src->emit(n++);
            response.Clear();
            EXPECT_TRUE(engine->connection_statistics(response));
            return response.connectionstatistics_size() == 3;
        }));
    std::set<std::string> paths;
    for (const auto& entry : response.connectionstatistics())
    {
        paths.insert(entry.sourcecomponentname() + "." + entry.sourcepipename() + " -> " +
                     entry.sinkcomponentname() + "." + entry.sinkpipename());
        EXPECT_GT(entry.packetspersecond(), 0.0f);
        EXPECT_EQ(entry.bytespersecond(), 0);
    }
    EXPECT_EQ(paths, (std::set<std::string>{"src.output -> pass.input", "pass.output -> sink.input",
                                            "pass.output -> out."}));

    const auto unmeasured = build_engine(chain);
    keldo::pb::controlmessages::v1::GetConnectionStatisticsResponseMessage untouched;
    EXPECT_FALSE(unmeasured->connection_statistics(untouched));
}

TEST_F(Engine_test, an_executor_counts_the_deliveries_its_receiver_refuses_and_warns_once_per_pipe)
{
    Engine_options options;
    options.synchronous = false;
    options.statistics = Enable_option::on;
    options.interval = boost::posix_time::milliseconds(300);
    const auto engine = build_engine(source_into_sink("20"), options);
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    const auto src = component_of(*engine, "src");
    const auto sink_component = component_of(*engine, "sink");

    keldo::pb::controlmessages::v1::GetConnectionStatisticsResponseMessage response;
    const auto measured = [&]
    {
        response.Clear();
        engine->connection_statistics(response);
        return response.connectionstatistics_size() == 1;
    };
    // Windows count only once the timer has opened the first: single
    // messages, far enough apart to be taken, until one is measured.
    int probes = 0;
    do
        src->emit(1000 + probes++);
    while (!wait_until(measured, std::chrono::milliseconds(400)) && probes < 25);
    ASSERT_TRUE(measured());
    EXPECT_EQ(response.connectionstatistics(0).droppedmessages(), 0);

    Captured_log log;
    // The sink takes one at a time and ten wait for it: the rest are lost.
    constexpr int sent = 40;
    for (int i = 0; i < sent; ++i)
        src->emit(i);
    ASSERT_TRUE(
        wait_until([&] { return measured() && response.connectionstatistics(0).droppedmessages() > 0; }));
    const auto& entry = response.connectionstatistics(0);
    EXPECT_EQ(entry.sourcecomponentname() + "." + entry.sourcepipename(), "src.output");
    const std::int64_t dropped = entry.droppedmessages();
    EXPECT_GE(dropped, sent - 12);
    EXPECT_LE(dropped, sent - 10);
    const auto delivered = static_cast<std::size_t>(probes + sent - dropped);
    ASSERT_TRUE(wait_until([&] { return sink_component->received_count() == delivered; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink_component->received_count(), delivered);
    // One line for the whole burst, which names the pipe and the receiver
    // that fell behind.
    EXPECT_EQ(count_lines(log, "Warning",
                          "Scheduler engine: Output pipe 'output' of component 'src' dropped a message that "
                          "input pipe 'input' of component 'sink' could not take (1 so far)."),
              1);
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line)
                            { return line.find("dropped a message") != std::string::npos; }),
              1);
    // The stop tells the total of the run, which the line above could not.
    engine->stop();
    EXPECT_EQ(
        count_lines(log, "Warning",
                    "Scheduler engine: Output pipe 'output' of component 'src' dropped " +
                        std::to_string(dropped) +
                        " message(s) in all that input pipe 'input' of component 'sink' could not take."),
        1);
}

// A receiver held in one message takes none of the deliveries queued for
// it once the stop's wait for them is over (5 s), whether its stop is then
// given up (held past its bound, 10 s) or ends in time (held past the wait
// only): the drop line of their sender counts them with those refused, so
// that every message sent is either taken or told.
TEST_F(Engine_test, deliveries_queued_for_a_component_that_stops_held_in_one_are_told_as_drops)
{
    struct Case
    {
        std::string name;
        std::string process_delay_ms;
        std::string stop_delay_ms;
        std::vector<std::string> unstopped;
    };
    for (const auto& c :
         {Case{"stop given up", "12000", "12000", {"sink"}}, Case{"stop in time", "7000", "0", {}}})
    {
        SCOPED_TRACE(c.name);
        Engine_options options;
        options.synchronous = false;
        const auto engine =
            build_engine(v2_pipeline(component(1, "src", source) +
                                     component(2, "sink", sink,
                                               property("process_delay_ms", c.process_delay_ms) +
                                                   property("stop_delay_ms", c.stop_delay_ms)) +
                                     connection(1, "output", 2, "input")),
                         options);
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());
        const auto src = component_of(*engine, "src");

        Captured_log log;
        // One is taken and held, ten wait, the rest are refused.
        constexpr int sent = 40;
        for (int i = 0; i < sent; ++i)
            src->emit(i);
        EXPECT_EQ(engine->stop(), c.unstopped);
        EXPECT_EQ(
            count_lines(log, "Warning",
                        "Scheduler engine: Output pipe 'output' of component 'src' dropped " +
                            std::to_string(sent - 1) +
                            " message(s) in all that input pipe 'input' of component 'sink' could not take."),
            1)
            << testing::PrintToString(log.lines());
    }
}

// src -> a sink that keeps up and src -> one that takes delay_ms a message,
// linked in the order given.
std::string beside_a_slow_sink(bool slow_first, const std::string& delay_ms)
{
    const std::string to_fast = connection(1, "output", 2, "input");
    const std::string to_slow = connection(1, "output", 3, "input");
    return v2_pipeline(component(1, "src", source) + component(2, "fast", sink) +
                       component(3, "slow", sink, property("process_delay_ms", delay_ms)) +
                       (slow_first ? to_slow + to_fast : to_fast + to_slow));
}

// The places of waiting deliveries are counted per sender and receiver: a
// receiver that falls behind fills its own and loses its own messages, which
// are counted and told in the drop lines that name it, while the receiver
// beside it that keeps up gets every message, whichever is linked first.
TEST_F(Engine_test, a_receiver_that_keeps_up_loses_nothing_beside_one_that_falls_behind)
{
    for (const Variant& variant : variants)
    {
        for (const bool slow_first : {false, true})
        {
            SCOPED_TRACE(std::string(variant.name) +
                         (slow_first ? ", slow sink linked first" : ", fast first"));
            const auto options = variant.options();
            const auto engine = build_engine(beside_a_slow_sink(slow_first, "25"), options);
            ASSERT_NE(engine, nullptr);
            ASSERT_TRUE(engine->initialize());
            ASSERT_TRUE(engine->start());
            const auto src = component_of(*engine, "src");
            const auto fast = component_of(*engine, "fast");
            const auto slow = component_of(*engine, "slow");
            Captured_log log;
            // Each message once the fast sink has the one before: it never
            // falls behind, while the slow one does after a few.
            constexpr int sent = 60;
            std::vector<int> expected;
            for (int n = 0; n < sent; ++n)
            {
                src->emit(n);
                expected.push_back(n);
                if (!wait_until([&] { return static_cast<int>(fast->received_count()) > n; },
                                std::chrono::seconds(2)))
                    break;
            }
            engine->stop();
            EXPECT_EQ(fast->received(), expected);
            EXPECT_FALSE(log.mentions("of component 'fast'")) << testing::PrintToString(log.lines());

            // The slow sink lost what it could not take (only a deferring
            // engine drops; a synchronous one makes the source wait), and
            // the stop's line tells how many.
            const auto slow_received = static_cast<int>(slow->received_count());
            if (variant.synchronous)
            {
                EXPECT_EQ(slow_received, sent);
                EXPECT_FALSE(log.mentions("dropped")) << testing::PrintToString(log.lines());
                continue;
            }
            EXPECT_LT(slow_received, sent);
            EXPECT_GE(slow_received, 11);
            EXPECT_EQ(count_lines(log, "Warning",
                                  "Scheduler engine: Output pipe 'output' of component 'src' dropped " +
                                      std::to_string(sent - slow_received) +
                                      " message(s) in all that input pipe 'input' of component 'slow' could "
                                      "not take."),
                      1)
                << testing::PrintToString(log.lines());
        }
    }
}

// A sender over a transport with flow control holds what the receiver cannot
// take yet: the burst arrives whole, and the sender waited for it.
TEST_F(Engine_test, an_emission_that_holds_its_deliveries_loses_none_of_a_burst)
{
    Engine_options options;
    options.synchronous = false;
    const auto engine = build_engine(source_into_sink("5"), options);
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    const auto src = component_of(*engine, "src");
    const auto sink_component = component_of(*engine, "sink");
    Captured_log log;
    constexpr int sent = 60;
    {
        const keldo::cmp::Held_delivery hold([] { return true; });
        for (int i = 0; i < sent; ++i)
            src->emit(i);
    }
    EXPECT_TRUE(wait_until([&] { return sink_component->received_count() == sent; }));
    engine->stop();
    EXPECT_FALSE(log.mentions("dropped")) << testing::PrintToString(log.lines());
}

// A stop visits senders before their receivers and lets each receiver take
// what was queued for it first: what a source gives out as it stops (an
// encoder's delayed frames) passes a slow pass-through into the sink whole,
// in order, in every variant.
TEST_F(Engine_test, a_stop_delivers_through_the_chain_what_the_source_sends_as_it_stops)
{
    for (const Variant& variant : variants)
    {
        SCOPED_TRACE(variant.name);
        const auto options = variant.options();
        const auto engine = build_engine(
            v2_pipeline(component(1, "src", source, property("stop_sends", "60")) +
                        component(2, "pass", pass, property("process_delay_ms", "2")) +
                        component(3, "sink", sink, property("process_delay_ms", "1")) +
                        connection(1, "output", 2, "input") + connection(2, "output", 3, "input")),
            options);
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());
        const auto sink_component = component_of(*engine, "sink");
        Captured_log log;
        engine->stop();
        std::vector<int> expected(60);
        for (int n = 0; n < 60; ++n)
            expected[n] = n;
        EXPECT_EQ(sink_component->received(), expected);
        EXPECT_EQ(sink_component->get_state(), Initialized);
        EXPECT_FALSE(log.mentions("dropped")) << testing::PrintToString(log.lines());
    }
}

// Records every configuration it is asked to apply.
class Recording_configurator : public keldo::cmp::Property_container_configurator
{
  public:
    std::string name() const override { return "recording"; }
    void configure(keldo::cmp::Configuration_type type, const keldo::cmp::Property_container_entry& entry,
                   keldo::cmp::Property_container&) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(std::to_string(static_cast<int>(type)) + " " + entry.identity.instance_id() + " " +
                       entry.identity.type_name());
    }
    bool reclaim(const keldo::cmp::Requested_properties&, const keldo::cmp::Property_container_entry&,
                 keldo::cmp::Property_access&) override
    {
        return false;
    }

    std::mutex mutex;
    std::vector<std::string> seen;
};

TEST_F(Engine_test,
       initialize_registers_the_components_with_the_configuration_manager_and_hands_out_the_context)
{
    register_pipeline_components();
    auto manager = std::make_shared<keldo::cmp::Property_container_configuration_manager_safe>();
    const auto configurator = std::make_shared<Recording_configurator>();
    manager->write()->add_configurator(configurator);
    auto engine =
        keldo::sch::make_scheduler_engine(parse_pipeline(v2_pipeline(component(1, "sink", sink))), true,
                                          manager, Enable_option::off, boost::posix_time::seconds(5), 10, {});
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(configurator->seen.empty());

    ASSERT_TRUE(engine->initialize());
    EXPECT_EQ(configurator->seen, (std::vector<std::string>{"0 sink " + sink, "1 sink " + sink}));

    const auto& context = dynamic_cast<keldo::sch::eng::Synchronous_engine&>(*engine).component_context();
    EXPECT_FALSE(context.find_as<std::string>("hardware_id").value_or("").empty());
    EXPECT_EQ(context.find_as<const keldo::sch::Connection_information*>("connection_information")
                  .value_or(nullptr),
              &engine->data());
    EXPECT_EQ(context
                  .find_as<std::shared_ptr<keldo::cmp::Property_container_configuration_manager_safe>>(
                      "property_container_configuration_manager_safe")
                  .value_or(nullptr),
              manager);

    // The registration ends with the engine.
    engine.reset();
    EXPECT_EQ(configurator->seen.back(), "2 sink " + sink);
}

} // namespace

namespace
{

// The source's container messages to a keeping sink and to a receiver that
// changes them in place, linked in the order given; the changer's output to
// a second keeping sink.
std::string fan_out(bool changer_first)
{
    const std::string to_keeper = connection(1, "output", 2, "input");
    const std::string to_changer = connection(1, "output", 3, "input");
    return v2_pipeline(component(1, "src", source) + component(2, "keeper", sink) +
                       component(3, "changer", pass, property("change", "1")) + component(4, "after", sink) +
                       (changer_first ? to_changer + to_keeper : to_keeper + to_changer) +
                       connection(3, "output", 4, "input"));
}

// Emits the containers one at a time, each once both sinks have the one before.
void emit_containers(Pipeline_test_component& from, const std::vector<const Pipeline_test_component*>& sinks,
                     int count)
{
    for (int n = 0; n < count; ++n)
    {
        from.emit_container("camera " + std::to_string(n));
        ASSERT_TRUE(wait_until(
            [&]
            {
                for (const auto* sink : sinks)
                    if (static_cast<int>(sink->kept_source_ids().size()) <= n)
                        return false;
                return true;
            }));
    }
}

} // namespace

// One emission, two receivers: what one of them changes in place never
// reaches the other, which still holds the message (and keeps it); the one
// that changes it changes a copy of its own and passes the copy on.
TEST_F(Engine_test, a_receiver_that_changes_a_shared_message_changes_its_own_copy)
{
    for (const Variant& variant : variants)
    {
        for (const bool changer_first : {false, true})
        {
            SCOPED_TRACE(std::string(variant.name) +
                         (changer_first ? ", changer linked first" : ", keeper first"));
            const auto options = variant.options();
            const auto engine = build_engine(fan_out(changer_first), options);
            ASSERT_NE(engine, nullptr);
            const auto src = component_of(*engine, "src");
            const auto keeper = component_of(*engine, "keeper");
            const auto changer = component_of(*engine, "changer");
            const auto after = component_of(*engine, "after");
            ASSERT_TRUE(engine->initialize());
            ASSERT_TRUE(engine->start());
            const int count = 20;
            emit_containers(*src, {keeper.get(), after.get()}, count);
            engine->stop();

            std::vector<std::string> originals;
            for (int n = 0; n < count; ++n)
                originals.push_back("camera " + std::to_string(n));
            EXPECT_EQ(keeper->kept_source_ids(), originals);
            EXPECT_EQ(after->kept_source_ids(), std::vector<std::string>(count, "changed"));
            EXPECT_EQ(changer->changed_copies.load(), count);
        }
    }
}

// The same race at a camera's pace, without waiting between messages: a
// receiver that reads each message as it comes and lets go of it (as a File
// Writer does) beside one that changes it in place whenever it holds it
// alone. Whatever the interleaving, the reader reads each message as sent.
TEST_F(Engine_test, a_reader_beside_an_in_place_changer_reads_every_message_as_sent)
{
    for (const Variant& variant : variants)
    {
        for (const bool changer_first : {false, true})
        {
            SCOPED_TRACE(std::string(variant.name) +
                         (changer_first ? ", changer linked first" : ", reader first"));
            const std::string to_reader = connection(1, "output", 2, "input");
            const std::string to_changer = connection(1, "output", 3, "input");
            const auto engine = build_engine(
                v2_pipeline(
                    component(1, "src", source) + component(2, "reader", sink, property("note", "1")) +
                    component(3, "changer", pass, property("change", "1")) + component(4, "after", sink) +
                    (changer_first ? to_changer + to_reader : to_reader + to_changer) +
                    connection(3, "output", 4, "input")),
                variant.options());
            ASSERT_NE(engine, nullptr);
            const auto src = component_of(*engine, "src");
            const auto reader = component_of(*engine, "reader");
            ASSERT_TRUE(engine->initialize());
            ASSERT_TRUE(engine->start());
            const int count = 5000;
            for (int n = 0; n < count; ++n)
            {
                src->emit_container("camera");
                // Within the engine's bound of waiting deliveries.
                ASSERT_TRUE(wait_until([&] { return static_cast<int>(reader->noted_count()) > n - 6; }));
            }
            ASSERT_TRUE(wait_until([&] { return static_cast<int>(reader->noted_count()) == count; }));
            engine->stop();
            const auto noted = reader->noted_source_ids();
            EXPECT_EQ(std::count(noted.begin(), noted.end(), "camera"), count);
        }
    }
}

// A message that one receiver holds alone is changed without a copy: a chain
// of one receiver per output costs what it did.
TEST_F(Engine_test, the_only_receiver_of_a_message_changes_it_in_place)
{
    for (const Variant& variant : variants)
    {
        SCOPED_TRACE(variant.name);
        const auto options = variant.options();
        const auto engine = build_engine(
            v2_pipeline(component(1, "src", source) + component(2, "changer", pass, property("change", "1")) +
                        component(3, "second", pass, property("change", "1")) + component(4, "sink", sink) +
                        connection(1, "output", 2, "input") + connection(2, "output", 3, "input") +
                        connection(3, "output", 4, "input")),
            options);
        ASSERT_NE(engine, nullptr);
        const auto src = component_of(*engine, "src");
        const auto changer = component_of(*engine, "changer");
        const auto second = component_of(*engine, "second");
        const auto sunk = component_of(*engine, "sink");
        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());
        const int count = 20;
        emit_containers(*src, {sunk.get()}, count);
        engine->stop();

        EXPECT_EQ(sunk->kept_source_ids(), std::vector<std::string>(count, "changed"));
        // A deferring engine's delivery may start before the sender's own
        // hold has gone, which is then a copy now and then; the synchronous
        // engine never copies here.
        if (variant.synchronous)
        {
            EXPECT_EQ(changer->changed_copies.load(), 0);
            EXPECT_EQ(second->changed_copies.load(), 0);
        }
    }
}
