#include "keldo/cmp/component_context.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/sch/eng/component_life_cycle.h"

#include "support/captured_log.h"
#include "support/component/connection_table.h"
#include "support/component/probe_component.h"
#include "support/log_lines.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using keldo::cmp::component_state::Created;
using keldo::cmp::component_state::Initialized;
using keldo::cmp::component_state::Running;
using keldo::cmp::component_state::Stopping;
using keldo::sch::eng::Component_set;

// A probe whose pipeline-started notification a test sets.
class Probe_component : public keldo::test::Probe_component
{
  public:
    using keldo::test::Probe_component::Probe_component;

    void pipeline_started() override
    {
        if (on_pipeline_started)
            on_pipeline_started();
        ++notify_calls;
    }

    ~Probe_component() override
    {
        if (on_destroyed)
            on_destroyed();
    }

    std::function<void()> on_pipeline_started;
    std::function<void()> on_destroyed;
    std::atomic<int> notify_calls{0};
};

const std::string abort_policy = "Abort_starting_pipeline";
const std::string continue_policy = "Continue_starting_pipeline";

class Component_life_cycle : public ::testing::Test
{
  protected:
    // One probe per instance id, with its failure policy.
    std::shared_ptr<Probe_component> add(const std::string& id, const std::string& policy = abort_policy)
    {
        const auto values = keldo::test::base_values(id, policy);
        auto probe = std::make_shared<Probe_component>(
            keldo::test::make_component_info("keldo::test::Probe_" + id, "Probe", {{"in", {"any"}}}, {}, 1),
            &values);
        components_.insert(probe);
        probes_.push_back(probe);
        return probe;
    }

    // The probes in the order in which the procedures visit them.
    std::vector<std::shared_ptr<Probe_component>> in_visiting_order() const
    {
        std::vector<std::shared_ptr<Probe_component>> ordered;
        for (const auto& component : components_)
            ordered.push_back(std::static_pointer_cast<Probe_component>(component));
        return ordered;
    }

    int count(const std::string& severity, const std::string& message) const
    {
        return keldo::test::count_lines(log_, severity, "Scheduler engine: " + message);
    }

    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
    keldo::test::Captured_log log_;
    keldo::cmp::Component_context context_;
    Component_set components_;
    std::vector<std::shared_ptr<Probe_component>> probes_;
};

TEST_F(Component_life_cycle, initialization_follows_each_failing_components_policy)
{
    struct Case
    {
        std::string policy;
        bool result;
        const char* severity;
        const char* line;
    };
    const std::vector<Case> cases = {
        {continue_policy, true, "Warning",
         "Error initializing component 'bad'. Continuing setting pipeline."},
        {abort_policy, false, "Error", "Error initializing component 'bad'. Aborting setting pipeline."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.policy);
        keldo::test::Captured_log log;
        components_.clear();
        const auto bad = add("bad", c.policy);
        bad->on_initialize = [](const keldo::cmp::Component_context&) { return false; };
        const auto good = add("good");

        EXPECT_EQ(keldo::sch::eng::initialize_components(components_, context_), c.result);
        EXPECT_EQ(keldo::test::count_lines(log, c.severity, std::string("Scheduler engine: ") + c.line), 1);
        EXPECT_EQ(keldo::test::count_lines(log, "Info", "Scheduler engine: Pipeline set."), c.result ? 1 : 0);
        EXPECT_EQ(bad->get_state(), Created);
        // An abort leaves the components after the failing one unvisited.
        const bool good_visited_first = *components_.begin() == good;
        EXPECT_EQ(good->initialize_calls.load(), c.result || good_visited_first ? 1 : 0);
    }
}

TEST_F(Component_life_cycle,
       a_component_left_created_by_continue_is_initialized_again_at_start_and_notified_unstarted)
{
    const auto only = add("only", continue_policy);
    only->on_initialize = [](const keldo::cmp::Component_context&) { return false; };
    ASSERT_TRUE(keldo::sch::eng::initialize_components(components_, context_));

    EXPECT_TRUE(keldo::sch::eng::start_components(components_, {}, context_));

    EXPECT_EQ(only->initialize_calls.load(), 2);
    EXPECT_EQ(only->start_calls.load(), 0);
    EXPECT_EQ(only->get_state(), Created);
    EXPECT_EQ(only->notify_calls.load(), 1);
    EXPECT_EQ(count("Warning", "Error initializing component 'only'. Continuing starting pipeline."), 1);
    EXPECT_EQ(count("Info", "Pipeline started."), 1);
}

TEST_F(Component_life_cycle, a_start_failure_follows_the_policy_and_an_abort_stops_every_component)
{
    for (const std::string& policy : {continue_policy, abort_policy})
    {
        SCOPED_TRACE(policy);
        keldo::test::Captured_log log;
        components_.clear();
        add("a");
        add("b", policy);
        const auto ordered = in_visiting_order();
        const auto first = ordered[0];
        const auto second = ordered[1];
        second->on_start = [] { return false; };
        ASSERT_TRUE(keldo::sch::eng::initialize_components(components_, context_));
        const std::string second_id = second == probes_.back() ? "b" : "a";
        const bool aborts = second == probes_.back() ? policy == abort_policy : true;

        const bool started = keldo::sch::eng::start_components(components_, {}, context_);

        EXPECT_EQ(started, !aborts);
        EXPECT_EQ(first->start_calls.load(), 1);
        if (aborts)
        {
            EXPECT_EQ(keldo::test::count_lines(log, "Error",
                                               "Scheduler engine: Error starting component '" + second_id +
                                                   "'. Aborting starting pipeline."),
                      1);
            EXPECT_EQ(keldo::test::count_lines(log, "Error", "Scheduler engine: Pipeline stopped."), 1);
            EXPECT_EQ(first->get_state(), Initialized);
            EXPECT_EQ(first->stop_calls.load(), 1);
        }
        else
        {
            EXPECT_EQ(keldo::test::count_lines(log, "Warning",
                                               "Scheduler engine: Error starting component '" + second_id +
                                                   "'. Continuing starting pipeline."),
                      1);
            EXPECT_EQ(first->get_state(), Running);
            keldo::sch::eng::stop_components(components_, keldo::log::Severity::Info);
        }
        probes_.clear();
    }
}

TEST_F(Component_life_cycle, only_types_in_the_reinitialize_set_are_initialized_again_before_a_start)
{
    const auto again = add("again");
    const auto once = add("once");
    ASSERT_TRUE(keldo::sch::eng::initialize_components(components_, context_));
    const std::set<std::string> reinitialize = {"keldo::test::Probe_again"};

    for (int start = 1; start <= 2; ++start)
    {
        ASSERT_TRUE(keldo::sch::eng::start_components(components_, reinitialize, context_));
        keldo::sch::eng::stop_components(components_, keldo::log::Severity::Info);
        EXPECT_EQ(again->initialize_calls.load(), 1 + start);
        EXPECT_EQ(once->initialize_calls.load(), 1);
        EXPECT_EQ(once->start_calls.load(), start);
    }
}

TEST_F(Component_life_cycle, running_components_are_skipped_and_a_stopping_one_aborts_the_start)
{
    const auto stuck = add("stuck");
    stuck->on_stop = [] { return false; };
    ASSERT_TRUE(keldo::sch::eng::initialize_components(components_, context_));
    ASSERT_TRUE(keldo::sch::eng::start_components(components_, {}, context_));

    EXPECT_TRUE(keldo::sch::eng::start_components(components_, {}, context_));
    EXPECT_EQ(count("Warning", "Component 'stuck' is already running. Continuing starting pipeline."), 1);

    keldo::sch::eng::stop_components(components_, keldo::log::Severity::Info);
    EXPECT_EQ(count("Error", "Unable to stop component 'stuck."), 1);
    ASSERT_EQ(stuck->get_state(), Stopping);

    EXPECT_FALSE(keldo::sch::eng::start_components(components_, {}, context_));
    EXPECT_EQ(count("Error", "Component 'stuck' is stopping. Aborting starting pipeline."), 1);
}

TEST_F(Component_life_cycle, stopping_components_that_never_ran_changes_nothing_and_reports_the_stop)
{
    const auto created = add("created");
    const auto initialized = add("initialized");
    ASSERT_TRUE(initialized->initialize_component(context_));

    keldo::sch::eng::stop_components(components_, keldo::log::Severity::Info);

    EXPECT_EQ(created->get_state(), Created);
    EXPECT_EQ(initialized->get_state(), Initialized);
    EXPECT_EQ(count("Debug", "Stopping component 'created'."), 1);
    EXPECT_EQ(count("Debug", "Stopped component 'initialized'."), 1);
    EXPECT_EQ(count("Info", "Pipeline stopped."), 1);
}

// A notification or a stop that does not return holds the procedure; after
// the warning poll one warning names what is pending, and the wait goes on
// until it is done.
TEST_F(Component_life_cycle, slow_notifications_and_stops_are_waited_for_with_one_warning)
{
    const auto slow = add("slow");
    const auto quick = add("quick");
    const auto dawdle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    slow->on_pipeline_started = dawdle;
    slow->on_stop = [dawdle]
    {
        dawdle();
        return true;
    };
    ASSERT_TRUE(keldo::sch::eng::initialize_components(components_, context_));
    const keldo::sch::eng::Pending_wait short_wait{std::chrono::milliseconds(1), 20};

    ASSERT_TRUE(keldo::sch::eng::start_components(components_, {}, context_, short_wait));
    EXPECT_EQ(slow->notify_calls.load(), 1);
    EXPECT_EQ(quick->notify_calls.load(), 1);
    keldo::sch::eng::stop_components(components_, keldo::log::Severity::Info, short_wait);

    // Every stop has said all it says by the time the stop returns.
    EXPECT_EQ(count("Debug", "Stopped component 'slow'."), 1);
    EXPECT_EQ(count("Debug", "Stopped component 'quick'."), 1);
    EXPECT_EQ(slow->get_state(), Initialized);
    EXPECT_EQ(count("Warning", "Notifying components takes more than 0.020000 seconds. "
                               "Components hanging stopping: slow."),
              1);
    EXPECT_EQ(count("Warning", "Stopping components takes more than 0.020000 seconds. "
                               "Components still stopping: slow."),
              1);
    EXPECT_EQ(count("Info", "Pipeline stopped."), 1);
}

// A wait that the test ends: the steps that block on it return once it opens.
class Gate
{
  public:
    void wait() const { opened_.wait(); }
    void open() { opening_.set_value(); }

  private:
    std::promise<void> opening_;
    std::shared_future<void> opened_ = opening_.get_future().share();
};

// A component whose initialize, start or stop does not return within the
// bound is given up: the procedure goes on as after a failure of that step
// (by the component's policy), names it, lists it as unfinished and given
// up, and holds the wait's holder until the step has returned.
TEST_F(Component_life_cycle, a_step_that_does_not_return_within_the_bound_is_given_up)
{
    using keldo::sch::eng::Pending_wait;
    const Pending_wait bounded{std::chrono::milliseconds(1), 3000, std::chrono::milliseconds(200)};
    struct Case
    {
        const char* step;
        std::string policy;
        // Runs the procedure that meets the blocking step; its result.
        std::function<bool(const Component_set&, const keldo::cmp::Component_context&, const Pending_wait&)>
            procedure;
        const char* logged;
        bool result;
    };
    using Context = keldo::cmp::Component_context;
    const auto initialize =
        [](const Component_set& components, const Context& context, const Pending_wait& wait)
    { return keldo::sch::eng::initialize_components(components, context, wait); };
    const auto start = [](const Component_set& components, const Context& context, const Pending_wait& wait)
    {
        EXPECT_TRUE(keldo::sch::eng::initialize_components(components, context));
        return keldo::sch::eng::start_components(components, {}, context, wait);
    };
    // A start after an initialize given up meets the component still inside
    // it: the look at its state is given up, a failed start by the policy.
    const auto start_after =
        [](const Component_set& components, const Context& context, const Pending_wait& wait)
    {
        EXPECT_TRUE(keldo::sch::eng::initialize_components(components, context, wait));
        return keldo::sch::eng::start_components(components, {}, context, wait);
    };
    const auto stop = [](const Component_set& components, const Context& context, const Pending_wait& wait)
    {
        EXPECT_TRUE(keldo::sch::eng::initialize_components(components, context));
        EXPECT_TRUE(keldo::sch::eng::start_components(components, {}, context));
        const auto unstopped = keldo::sch::eng::stop_components(components, keldo::log::Severity::Info, wait);
        EXPECT_EQ(unstopped, std::vector<std::string>{"blocked"});
        return unstopped.empty();
    };
    const std::vector<Case> cases = {
        {"initializing", abort_policy, initialize,
         "Component 'blocked' did not initialize within 0.2 seconds.", false},
        {"initializing", continue_policy, initialize,
         "Component 'blocked' did not initialize within 0.2 seconds.", true},
        {"starting", abort_policy, start, "Component 'blocked' did not start within 0.2 seconds.", false},
        {"starting", continue_policy, start, "Component 'blocked' did not start within 0.2 seconds.", true},
        {"initializing", continue_policy, start_after,
         "Component 'blocked' did not start within 0.2 seconds.", true},
        {"stopping", abort_policy, stop, "Component 'blocked' did not stop within 0.2 seconds.", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.step) + " " + c.policy);
        keldo::test::Captured_log log;
        components_.clear();
        const auto blocked = add("blocked", c.policy);
        const auto other = add("other");
        Gate gate;
        const auto block = [&gate, step = std::string(c.step)](const char* now)
        {
            if (step == now)
                gate.wait();
            return true;
        };
        blocked->on_initialize = [&block](const keldo::cmp::Component_context&)
        { return block("initializing"); };
        blocked->on_start = [&block] { return block("starting"); };
        blocked->on_stop = [&block] { return block("stopping"); };
        Pending_wait wait = bounded;
        auto holder = std::make_shared<int>(0);
        const std::weak_ptr<int> held = holder;
        wait.holder = std::move(holder);

        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(c.procedure(components_, context_, wait), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        EXPECT_EQ(keldo::test::count_lines(log, "Error", std::string("Scheduler engine: ") + c.logged), 1);
        // First the step itself; an aborted start's stop of the component
        // meets the start still inside and is given up after it.
        const auto unfinished = keldo::sch::eng::unfinished_component_steps();
        ASSERT_FALSE(unfinished.empty());
        EXPECT_EQ(unfinished[0].text, std::string("'blocked' (") + c.step + ")");
        for (const auto& step : unfinished)
            EXPECT_TRUE(step.given_up) << step.text;
        // Told to the component, whose library waits it ends; the other's
        // steps returned.
        EXPECT_TRUE(blocked->step_interruption()->raised());
        EXPECT_FALSE(other->step_interruption()->raised());
        wait.holder.reset();
        EXPECT_FALSE(held.expired());

        gate.open();
        EXPECT_TRUE(keldo::test::wait_until([&] { return held.expired(); }, std::chrono::seconds(5)));
        // Once no step is listed, the late step has done all it does: the
        // service ends then, and nothing of the step may run while it does.
        EXPECT_TRUE(keldo::test::wait_until(
            [] { return keldo::sch::eng::unfinished_component_steps().empty(); }, std::chrono::seconds(5)));
        EXPECT_FALSE(blocked->step_interruption()->raised());
        if (std::string(c.step) == "stopping")
        {
            EXPECT_EQ(keldo::test::count_lines(
                          log, "Warning",
                          "Scheduler engine: Component 'blocked' stopped after its stop was given up."),
                      1);
        }
        keldo::sch::eng::stop_components(components_, keldo::log::Severity::Info);
        probes_.clear();
    }
}

// A procedure returns once its tasks have let go of what they held: a
// component that its caller lets go of then goes there and then, never later
// on a pool thread, where it could meet the process ending (a test program
// right after its test, the service after its last stop). Here the task
// becomes the last owner of the wait's holder, which takes its time to go.
TEST_F(Component_life_cycle, a_procedure_returns_once_its_tasks_have_let_go_of_the_component)
{
    using keldo::sch::eng::Pending_wait;
    using Context = keldo::cmp::Component_context;
    struct Case
    {
        const char* step;
        // What the component has been through before the procedure.
        bool initialized;
        bool started;
    };
    const std::vector<Case> cases = {
        {"initialize", false, false},
        {"start", true, false},
        {"stop", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.step);
        const auto values = keldo::test::base_values("only", abort_policy);
        auto probe = std::make_shared<Probe_component>(
            keldo::test::make_component_info("keldo::test::Probe_only", "Probe", {{"in", {"any"}}}, {}, 1),
            &values);
        const auto destroyed = std::make_shared<std::atomic<bool>>(false);
        probe->on_destroyed = [destroyed] { destroyed->store(true); };
        Component_set components{probe};
        ASSERT_TRUE(!c.initialized || keldo::sch::eng::initialize_components(components, context_));
        ASSERT_TRUE(!c.started || keldo::sch::eng::start_components(components, {}, context_));

        Pending_wait wait{std::chrono::milliseconds(1)};
        wait.holder =
            std::shared_ptr<const void>(new int(0),
                                        [](const int* held)
                                        {
                                            std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                            delete held;
                                        });
        // While the step runs: its task holds the last of the holder.
        const auto let_holder_go = [&wait] { wait.holder.reset(); };
        probe->on_initialize = [&](const Context&)
        {
            let_holder_go();
            return true;
        };
        probe->on_start = [&]
        {
            let_holder_go();
            return true;
        };
        probe->on_stop = [&]
        {
            let_holder_go();
            return true;
        };
        const std::string step = c.step;
        if (step == "initialize")
            EXPECT_TRUE(keldo::sch::eng::initialize_components(components, context_, wait));
        else if (step == "start")
            EXPECT_TRUE(keldo::sch::eng::start_components(components, {}, context_, wait));
        else
            EXPECT_TRUE(
                keldo::sch::eng::stop_components(components, keldo::log::Severity::Info, wait).empty());
        EXPECT_EQ(wait.holder, nullptr);
        components.clear();
        probe.reset();
        EXPECT_TRUE(destroyed->load()) << "the component outlived the procedure on a pool thread";
        // Gone before the next row, whichever thread let go of it.
        EXPECT_TRUE(keldo::test::wait_until([&] { return destroyed->load(); }, std::chrono::seconds(5)));
    }
    EXPECT_TRUE(keldo::sch::eng::unfinished_component_steps().empty());
}

// A sender that does not stop holds its receivers only for the bound: then
// they stop in their turn (a File Writer closes its files), and the others
// as they would; the stop names the one that did not.
TEST_F(Component_life_cycle, the_receivers_of_a_sender_that_does_not_stop_stop_after_the_bound)
{
    keldo::test::Connection_table table;
    std::map<std::string, std::shared_ptr<Probe_component>> probes;
    std::vector<std::string> stopped;
    std::mutex stopped_mutex;
    Gate gate;
    for (const char* id : {"source", "stuck", "sink", "apart"})
    {
        const auto values = keldo::test::base_values(id, abort_policy);
        auto probe = std::make_shared<Probe_component>(
            keldo::test::make_component_info(std::string("keldo::test::Probe_") + id, "Probe",
                                             {{"in", {"any"}}}, {{"out", {"any"}}}, 1),
            &values);
        probe->on_stop = [&, id = std::string(id)]
        {
            if (id == "stuck")
                gate.wait();
            const std::lock_guard<std::mutex> lock(stopped_mutex);
            stopped.push_back(id);
            return true;
        };
        probes[id] = probe;
        table.add(probe);
    }
    table.connect(probes["source"], "out", probes["stuck"], "in");
    table.connect(probes["stuck"], "out", probes["sink"], "in");
    ASSERT_TRUE(keldo::sch::eng::initialize_components(table.components(), table.context()));
    ASSERT_TRUE(keldo::sch::eng::start_components(table, {}, table.context()));

    const keldo::sch::eng::Pending_wait bounded{std::chrono::milliseconds(1), 3000,
                                                std::chrono::milliseconds(300)};
    const auto unstopped = keldo::sch::eng::stop_components(table, keldo::log::Severity::Info, {}, bounded);

    EXPECT_EQ(unstopped, std::vector<std::string>{"stuck"});
    {
        const std::lock_guard<std::mutex> lock(stopped_mutex);
        std::vector<std::string> sorted = stopped;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"apart", "sink", "source"}));
        EXPECT_LT(std::find(stopped.begin(), stopped.end(), "source") - stopped.begin(),
                  std::find(stopped.begin(), stopped.end(), "sink") - stopped.begin());
    }
    EXPECT_EQ(probes["sink"]->get_state(), Initialized);
    EXPECT_EQ(count("Error", "Component 'stuck' did not stop within 0.3 seconds."), 1);
    EXPECT_EQ(keldo::sch::eng::unstopped_text(unstopped, bounded),
              "Component 'stuck' did not stop within 0.3 seconds.");
    // A start meets it still stopping (even its state waits) within the bound too.
    EXPECT_FALSE(keldo::sch::eng::start_components(table, {}, table.context(), bounded));
    EXPECT_EQ(count("Error", "Component 'stuck' did not start within 0.3 seconds."), 1);
    EXPECT_EQ(count("Error", "Component 'stuck' is stopping. Aborting starting pipeline."), 1);
    gate.open();
    EXPECT_TRUE(keldo::test::wait_until([&] { return probes["stuck"]->get_state() == Initialized; },
                                        std::chrono::seconds(5)));
    // The late stop's task is over once it is no longer listed; the test
    // process may end then.
    EXPECT_TRUE(keldo::test::wait_until([] { return keldo::sch::eng::unfinished_component_steps().empty(); },
                                        std::chrono::seconds(5)));
}

TEST_F(Component_life_cycle, two_components_with_one_instance_id_cannot_be_stopped)
{
    add("twin");
    add("twin");
    EXPECT_THROW(keldo::sch::eng::stop_components(components_, keldo::log::Severity::Info),
                 keldo::cntr::Set_insertion_failure);
}

// A pipeline's components start after those they send to, so that no
// source's first message meets a receiver that does not run yet; a
// component that sends to itself is started once.
TEST_F(Component_life_cycle, the_pipeline_starts_receivers_before_their_senders)
{
    keldo::test::Connection_table table;
    std::vector<std::string> started;
    std::map<std::string, std::shared_ptr<Probe_component>> probes;
    for (const char* id : {"source", "filter", "sink", "logger", "loop"})
    {
        const auto values = keldo::test::base_values(id, abort_policy);
        auto probe = std::make_shared<Probe_component>(
            keldo::test::make_component_info(std::string("keldo::test::Probe_") + id, "Probe",
                                             {{"in", {"any"}}}, {{"out", {"any"}}, {"eof", {"any"}}}, 1),
            &values);
        probe->on_start = [&started, id]
        {
            started.push_back(id);
            return true;
        };
        probes[id] = probe;
        table.add(probe);
    }
    table.connect(probes["source"], "out", probes["filter"], "in");
    table.connect(probes["filter"], "out", probes["sink"], "in");
    table.connect(probes["source"], "eof", probes["logger"], "in");
    table.connect(probes["loop"], "out", probes["loop"], "in");

    ASSERT_TRUE(keldo::sch::eng::initialize_components(table.components(), table.context()));
    ASSERT_TRUE(keldo::sch::eng::start_components(table, {}, table.context()));
    const auto at = [&](const std::string& id)
    { return std::find(started.begin(), started.end(), id) - started.begin(); };
    ASSERT_EQ(started.size(), 5u);
    EXPECT_LT(at("sink"), at("filter"));
    EXPECT_LT(at("filter"), at("source"));
    EXPECT_LT(at("logger"), at("source"));
    keldo::sch::eng::stop_components(table.components(), keldo::log::Severity::Info);
}

// Steps given up keep their threads for as long as they run, but never a
// worker of the shared pool: with more of them than the pool has workers,
// each is given up at the bound, what is posted to the pool still runs, and
// from the ceiling on a new pipeline is refused with their names.
TEST_F(Component_life_cycle, steps_given_up_hold_no_worker_of_the_pool_and_set_the_ceiling_of_new_pipelines)
{
    using keldo::sch::eng::Pending_wait;
    const Pending_wait bounded{std::chrono::milliseconds(1), 3000, std::chrono::milliseconds(100)};
    const std::size_t stuck = keldo::sch::eng::given_up_step_ceiling;
    ASSERT_GT(stuck, std::size_t{keldo::ext::bst::asio::Io_service_context::default_minimum_free_threads});
    Gate gate;
    for (std::size_t i = 0; i < stuck; ++i)
        add("stuck" + std::to_string(i))->on_stop = [&gate]
        {
            gate.wait();
            return true;
        };
    ASSERT_TRUE(keldo::sch::eng::initialize_components(components_, context_));
    ASSERT_TRUE(keldo::sch::eng::start_components(components_, {}, context_));
    EXPECT_EQ(keldo::sch::eng::refused_pipeline_text(), "");

    const auto began = std::chrono::steady_clock::now();
    const auto unstopped = keldo::sch::eng::stop_components(components_, keldo::log::Severity::Info, bounded);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(unstopped.size(), stuck);
    std::promise<void> ran;
    pool_->post([&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const std::string refusal = keldo::sch::eng::refused_pipeline_text();
    EXPECT_NE(refusal.find("No new pipeline is set while " + std::to_string(stuck) +
                           " component steps that were given up still run: "),
              std::string::npos)
        << refusal;
    for (std::size_t i = 0; i < stuck; ++i)
        EXPECT_NE(refusal.find("'stuck" + std::to_string(i) + "' (stopping)"), std::string::npos) << i;

    gate.open();
    EXPECT_TRUE(keldo::test::wait_until([] { return keldo::sch::eng::unfinished_component_steps().empty(); },
                                        std::chrono::seconds(5)));
    EXPECT_EQ(keldo::sch::eng::refused_pipeline_text(), "");
}

// The release of an engine's components: each goes in its turn after the
// owner; one whose destructor does not return within the bound is named and
// listed as releasing until it does, and the release returns at the bound.
// The release has one bound in all: what has not gone by then (the
// component in its destructor and those after it) is named, listed as given
// up and told so, and goes in turn when the destructor returns.
TEST_F(Component_life_cycle, a_release_that_does_not_return_within_the_bound_is_given_up)
{
    using keldo::sch::eng::Pending_wait;
    const Pending_wait bounded{std::chrono::milliseconds(1), 3000, std::chrono::milliseconds(200)};
    for (const bool held_first : {false, true})
    {
        SCOPED_TRACE(held_first ? "held first" : "quick first");
        keldo::test::Captured_log log;
        Gate gate;
        const auto destroyed = std::make_shared<std::atomic<int>>(0);
        auto quick = add("quick");
        quick->on_destroyed = [destroyed] { ++*destroyed; };
        auto held = add("held");
        held->on_destroyed = [&gate, destroyed]
        {
            gate.wait();
            ++*destroyed;
        };
        const auto held_interruption = held->step_interruption();
        const auto quick_interruption = quick->step_interruption();
        auto owner = std::make_shared<int>(0);
        const std::weak_ptr<int> owned = owner;
        std::vector<std::shared_ptr<keldo::cmp::Component>> components;
        if (held_first)
            components = {held, quick};
        else
            components = {quick, held};
        quick.reset();
        held.reset();
        components_.clear();
        probes_.clear();

        const auto began = std::chrono::steady_clock::now();
        keldo::sch::eng::release_components(std::move(owner), std::move(components), bounded);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        EXPECT_TRUE(owned.expired());
        const std::vector<std::string> named =
            held_first ? std::vector<std::string>{"held", "quick"} : std::vector<std::string>{"held"};
        std::vector<std::string> listed;
        for (const auto& step : keldo::sch::eng::unfinished_component_steps())
        {
            listed.push_back(step.text);
            EXPECT_TRUE(step.given_up) << step.text;
        }
        EXPECT_EQ(listed.size(), named.size()) << testing::PrintToString(listed);
        for (const std::string& id : named)
        {
            EXPECT_EQ(keldo::test::count_lines(log, "Error",
                                               "Scheduler engine: Component '" + id +
                                                   "' was not released within 0.2 seconds."),
                      1);
            EXPECT_NE(std::find(listed.begin(), listed.end(), "'" + id + "' (releasing)"), listed.end())
                << id;
        }
        EXPECT_TRUE(held_interruption->raised());
        EXPECT_EQ(quick_interruption->raised(), held_first);

        gate.open();
        EXPECT_TRUE(keldo::test::wait_until(
            [] { return keldo::sch::eng::unfinished_component_steps().empty(); }, std::chrono::seconds(5)));
        EXPECT_EQ(destroyed->load(), 2);
        EXPECT_FALSE(held_interruption->raised());
        EXPECT_FALSE(quick_interruption->raised());
    }
}

} // namespace
