/*
 * Checks the component base class through a probe whose hooks the tests replace: construction from
 * stored values, the life cycle, receiving, sending, and a small pipeline of two components.
 * Initialize, start and stop move the component between states, and receive delivers only while it
 * is running. The sending tests show that send, derive and forward work without a start and report
 * true even when they drop the message, so emissions are observed through a recorder on the output
 * pipe. The pipeline test joins it all, with a runnable feeding a second component from its own
 * thread.
 */
#include "keldo/cmp/component.h"

#include "keldo/cmp/compound_message.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/exception.h"
#include "keldo/run/blocking_runnable.h"
#include "support/captured_log.h"
#include "support/component/probe_component.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{

using keldo::cmp::Component;
using keldo::cmp::Component_context;
using keldo::cmp::Delivery_record;
using keldo::cmp::Empty_message;
using keldo::test::Probe_component;
namespace state = keldo::cmp::component_state;
namespace policy = keldo::cmp::message_processing_policy;

// One input and one output, both for "empty" only, so that a wrong type and a wrong pipe name are
// easy to provoke.
keldo::cmp::Component_info probe_info(std::int32_t processing_policy = policy::Concurrent)
{
    return keldo::test::make_component_info("test::Probe", "Probe", {{"in", {"empty"}}}, {{"out", {"empty"}}},
                                            processing_policy);
}

// A probe that always has stored base values, with the policy and the instance id as the only
// choices.
struct Probe : Probe_component
{
    explicit Probe(std::int32_t processing_policy = policy::Concurrent, const std::string& id = "p1")
        : Probe_component(probe_info(processing_policy), &values(id))
    {
    }
    static const keldo::cmp::Property_id_to_value_map& values(const std::string& id)
    {
        // The base class constructor takes a pointer to the values, so they need storage that
        // outlasts this call. The map is overwritten by the next call on the same thread; threads
        // don't share it.
        static thread_local keldo::cmp::Property_id_to_value_map map;
        map = keldo::test::base_values(id);
        return map;
    }
};

// Returns a message that already has a source id and so looks as if another component had sent it.
// It comes back as const, like the messages a receiver sees.
std::shared_ptr<const keldo::cmp::Message> sent_message(const std::string& source_id = "other")
{
    auto message = std::make_shared<Empty_message>();
    message->set_source_id(source_id);
    return message;
}

// Receives what a component emits on its "out" pipe.
struct Output_recorder
{
    explicit Output_recorder(Component& component)
    {
        // The slot captures this recorder's address, so the recorder must stay where it was
        // created.
        connection = component.connect_output(
            "out",
            [this](const Component::Input_message& message, const std::string& source_id)
            {
                // Emissions may come from another thread than the one that asks for the count.
                const std::lock_guard<std::mutex> lock(mutex);
                messages.push_back(message);
                source_ids.push_back(source_id);
            });
    }
    std::size_t count() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }

    mutable std::mutex mutex;
    std::vector<Component::Input_message> messages;
    std::vector<std::string> source_ids;
    // Declared last and so destroyed first: the slot is disconnected before the lists and the
    // mutex go away.
    boost::signals2::scoped_connection connection;
};

TEST(Component_construction, BasePropertiesComeFirst)
{
    // Without stored values the defaults apply: an empty instance id and aborting as the answer to
    // a failed start.
    Probe_component component(probe_info());
    EXPECT_EQ(component.properties().get_property_ids(),
              (std::vector<std::string>{"instance_id", "component_start_failure_handling", "user_data"}));
    EXPECT_EQ(component.get_state(), state::Created);
    EXPECT_EQ(keldo::cmp::get_instance_id(component.properties()), "");

    const auto failure = component.properties().get_property("component_start_failure_handling");
    EXPECT_EQ(std::get<std::string>(failure->get_value()), "Abort_starting_pipeline");
    ASSERT_NE(failure->valid_values(), nullptr);
    // The property keeps a storage string such as "Abort_starting_pipeline", while its valid
    // values carry separate display names such as "Continue".
    ASSERT_EQ(failure->valid_values()->size(), 2u);
    EXPECT_EQ(failure->valid_values()->entries()[1].name.str(), "Continue");
    EXPECT_EQ(failure->display_name().str(), "Failure Handling");
    EXPECT_EQ(component.properties().get_property("user_data")->attributes().at("behavior"),
              std::vector<std::string>{"read_write"});
}

TEST(Component_construction, TakesBaseValuesFromTheStoredValues)
{
    const auto values = keldo::test::base_values("cam1", "Continue_starting_pipeline", "note");
    Probe_component component(probe_info(), &values);
    EXPECT_EQ(component.instance_id(), "cam1");
    EXPECT_EQ(component.start_failure_handling(),
              keldo::cmp::Component_start_failure_handling::Continue_starting_pipeline);
    EXPECT_EQ(component.user_data(), "note");
    EXPECT_EQ(keldo::cmp::get_start_failure_handling(component.properties()),
              keldo::cmp::Component_start_failure_handling::Continue_starting_pipeline);

    // Stored values have to be complete: leaving out a single base property makes construction
    // throw.
    auto missing = keldo::test::base_values("cam1");
    missing.erase("user_data");
    EXPECT_THROW(Probe_component(probe_info(), &missing), std::out_of_range);

    // Storage strings are case-sensitive, so a lower-case first letter is enough for a refusal.
    const auto lower_case = keldo::test::base_values("cam1", "continue_starting_pipeline");
    EXPECT_THROW(Probe_component(probe_info(), &lower_case), keldo::Bad_enum_storage_string);
}

TEST(Component_life_cycle, RunsThroughTheStates)
{
    Probe component;
    const Component_context context;
    // There is nothing to stop yet. The call succeeds without reaching the probe's own stop.
    EXPECT_TRUE(component.stop_component());
    EXPECT_EQ(component.stop_calls, 0);

    EXPECT_TRUE(component.initialize_component(context));
    EXPECT_EQ(component.get_state(), state::Initialized);
    EXPECT_EQ(component.create_runnables_calls, 1);

    EXPECT_TRUE(component.start_component());
    // Starting a running component succeeds but does nothing more, so the start count stays at
    // one.
    EXPECT_TRUE(component.start_component());
    EXPECT_EQ(component.start_calls, 1);
    EXPECT_EQ(component.get_state(), state::Running);
    // A running component refuses to be initialized, and the probe's own initialize isn't called.
    EXPECT_FALSE(component.initialize_component(context));
    EXPECT_EQ(component.initialize_calls, 1);

    EXPECT_TRUE(component.stop_component());
    EXPECT_EQ(component.get_state(), state::Initialized);
    // After a stop, initializing again is allowed, and it creates the runnables anew.
    EXPECT_TRUE(component.initialize_component(context));
    EXPECT_EQ(component.initialize_calls, 2);
    EXPECT_EQ(component.create_runnables_calls, 2);
}

TEST(Component_life_cycle, FailuresAreLoggedAndBecomeStates)
{
    // Each case breaks one step and names the state and the error lines that follow. A hook that
    // returns false gives one line; a hook that throws gives a line with the exception's text and
    // then the same general line.
    const struct
    {
        const char* name;
        std::function<void(Probe&)> arrange;
        std::int32_t expected_state;
        std::vector<std::string> expected_log;
    } cases[] = {
        {"initialize false",
         [](Probe& p) { p.on_initialize = [](const Component_context&) { return false; }; },
         state::Created,
         {"Probe 'p1': Unable to initialize."}},
        {"initialize throws",
         [](Probe& p) {
             p.on_initialize = [](const Component_context&) -> bool
             { throw std::runtime_error("no camera"); };
         },
         state::Created,
         {"Probe 'p1': Exception during initialization: no camera", "Probe 'p1': Unable to initialize."}},
        {"runnables throw",
         [](Probe& p)
         {
             // Creating the runnables is part of initialization, so a failure here leaves the
             // component in Created just as a failed initialize does.
             p.on_create_runnables = [](const Component_context&) -> Component::Blocking_runnables
             { throw std::runtime_error("no runnable"); };
         },
         state::Created,
         {"Probe 'p1': Exception during initialization: no runnable", "Probe 'p1': Unable to initialize."}},
        {"start false",
         [](Probe& p) { p.on_start = [] { return false; }; },
         state::Initialized,
         {"Probe 'p1': Unable to start."}},
        {"start throws",
         [](Probe& p) { p.on_start = []() -> bool { throw std::runtime_error("busy"); }; },
         state::Initialized,
         {"Probe 'p1': Exception during start: busy", "Probe 'p1': Unable to start."}},
        {"stop false",
         [](Probe& p) { p.on_stop = [] { return false; }; },
         state::Stopping,
         {"Probe 'p1': Unable to stop."}},
        {"stop throws",
         [](Probe& p) { p.on_stop = []() -> bool { throw std::runtime_error("stuck"); }; },
         state::Stopping,
         {"Probe 'p1': Exception during stop: stuck", "Probe 'p1': Unable to stop."}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Probe component;
        c.arrange(component);
        const keldo::test::Captured_log log(keldo::log::Severity::Error);
        const Component_context context;
        const bool initialized = component.initialize_component(context);
        // Start is tried only if initialization succeeded, while stop is called in each case. For
        // "start false" this gives initialized true, started false and stopped true, ending in
        // Initialized.
        const bool started = initialized && component.start_component();
        const bool stopped = component.stop_component();
        EXPECT_EQ(component.get_state(), c.expected_state);
        // Only the cases with a broken stop end in Stopping. They are also the only ones in which
        // the start succeeded, so the same state answers both questions.
        EXPECT_EQ(stopped, c.expected_state != state::Stopping);
        EXPECT_EQ(started, c.expected_state == state::Stopping);
        EXPECT_EQ(log.messages(), c.expected_log);
    }
}

TEST(Component_life_cycle, FailedStopLeavesTheComponentStuck)
{
    Probe component;
    component.on_stop = [] { return false; };
    const Component_context context;
    ASSERT_TRUE(component.initialize_component(context));
    ASSERT_TRUE(component.start_component());
    EXPECT_FALSE(component.stop_component());
    // The second stop fails without calling the hook again, as the count of one below shows. From
    // Stopping, neither initialize nor start leads out.
    EXPECT_FALSE(component.stop_component());
    EXPECT_FALSE(component.initialize_component(context));
    EXPECT_FALSE(component.start_component());
    EXPECT_EQ(component.stop_calls, 1);
    EXPECT_EQ(component.get_state(), state::Stopping);
}

TEST(Component_life_cycle, InstanceIdChangesOnTheNextInitialize)
{
    Probe component;
    const Component_context context;
    ASSERT_TRUE(component.initialize_component(context));
    keldo::cmp::set_instance_id(component.properties(), "renamed");
    // The property already holds the new name, but the component goes by the id it took at its
    // last initialize, also in its label.
    EXPECT_EQ(component.instance_id(), "p1");
    EXPECT_EQ(component.label().str(), "Probe 'p1'");
    ASSERT_TRUE(component.initialize_component(context));
    EXPECT_EQ(component.instance_id(), "renamed");

    Output_recorder out(component);
    // The component is initialized but not started, and the message is emitted all the same. It
    // carries the new id both in itself and in the argument passed to the slot.
    component.send(std::make_shared<Empty_message>(), "out");
    ASSERT_EQ(out.count(), 1u);
    EXPECT_EQ(out.source_ids[0], "renamed");
    EXPECT_EQ(out.messages[0]->get_source_id(), "renamed");
}

TEST(Component_receive, DeliversByPolicyOnlyWhileRunning)
{
    // The last value, 2, is a policy that the component doesn't deliver for.
    for (const std::int32_t processing_policy :
         {std::int32_t(policy::Concurrent), std::int32_t(policy::Exclusive), std::int32_t(2)})
    {
        SCOPED_TRACE(processing_policy);
        Probe component(processing_policy);
        // The handler's result depends on the sender in the delivery record, so the test can see
        // that receive passes this result on.
        component.on_message = [](const std::string&, const Component::Input_message&,
                                  const Delivery_record& r) { return r.source_id == "other"; };
        const keldo::test::Captured_log log(keldo::log::Severity::Error);
        // Not running yet: the message is refused, and no error is logged.
        EXPECT_FALSE(component.receive("in", sent_message(), {"other"}));
        const Component_context context;
        ASSERT_TRUE(component.initialize_component(context));
        ASSERT_TRUE(component.start_component());

        const bool delivers = processing_policy != 2;
        EXPECT_EQ(component.receive("in", sent_message(), {"other"}), delivers);
        EXPECT_EQ(component.receive("in", sent_message(), {"someone"}), false);
        // Both messages reached the handler, the one it answered with false too, which makes two
        // calls.
        EXPECT_EQ(component.message_calls, delivers ? 2 : 0);
        EXPECT_TRUE(log.messages().empty());

        // A wrong type, an unknown pipe and a null message all give the same error line and don't
        // reach the handler. With policy 2 they are dropped without a line.
        EXPECT_FALSE(component.receive("in", std::make_shared<keldo::cmp::Compound_message>(), {"other"}));
        EXPECT_FALSE(component.receive("nope", sent_message(), {"other"}));
        EXPECT_FALSE(component.receive("in", nullptr, {"other"}));
        const std::vector<std::string> wrong_type(3, "Probe 'p1': Input message has incorrect type.");
        EXPECT_EQ(log.messages(), delivers ? wrong_type : std::vector<std::string>());
        EXPECT_EQ(component.message_calls, delivers ? 2 : 0);
    }
}

TEST(Component_receive, ProcessingExceptionsAreLoggedBehindTheLabel)
{
    for (const std::int32_t processing_policy :
         {std::int32_t(policy::Concurrent), std::int32_t(policy::Exclusive)})
    {
        Probe component(processing_policy);
        component.on_message = [](const std::string&, const Component::Input_message&,
                                  const Delivery_record&) -> bool { throw std::runtime_error("bad frame"); };
        const Component_context context;
        ASSERT_TRUE(component.initialize_component(context));
        ASSERT_TRUE(component.start_component());
        // Captures from Debug upwards, so the single line expected below also rules out extra
        // output of lower severity.
        const keldo::test::Captured_log log(keldo::log::Severity::Debug);
        EXPECT_FALSE(component.receive("in", sent_message(), {"other"}));
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("[Error]"), std::string::npos) << lines[0];
        EXPECT_EQ(log.messages()[0], "Probe 'p1': Exception while processing an input message: bad frame");
    }
}

TEST(Component_receive, DefaultProcessingIsNotImplemented)
{
    // No stored values and no handler: the id in the label is empty, and the base class answers
    // that processing isn't implemented.
    Probe_component component(probe_info(), nullptr);
    const Component_context context;
    ASSERT_TRUE(component.initialize_component(context));
    ASSERT_TRUE(component.start_component());
    const keldo::test::Captured_log log(keldo::log::Severity::Error);
    EXPECT_FALSE(component.receive("in", sent_message(), {"other"}));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Probe '': Message processing not implemented."});
}

// Counts how many deliveries are inside the processing operation at once.
// Each waits there for a second one: concurrent deliveries meet at once,
// exclusive ones wait out the limit alone.
struct Overlap_probe
{
    explicit Overlap_probe(std::chrono::milliseconds limit) : limit(limit) {}
    bool enter_and_wait()
    {
        // The increment returns the number of deliveries inside, this one included.
        const int inside = ++current;
        int seen = maximum.load();
        // Raises the maximum without a lock. A failed exchange reloads the value seen, so the loop
        // ends as soon as the stored maximum is at least as high. If one thread brings 1 and
        // another 2, the result is 2 in either order.
        while (inside > seen && !maximum.compare_exchange_weak(seen, inside))
        {
        }
        // The result is ignored on purpose of the measurement: running into the limit is the
        // expected outcome for exclusive deliveries.
        keldo::test::wait_until([this] { return maximum.load() >= 2; }, limit);
        --current;
        return true;
    }
    const std::chrono::milliseconds limit;
    std::atomic<int> current{0};
    std::atomic<int> maximum{0};
};

TEST(Component_receive, ConcurrentPolicySharesExclusivePolicySerialises)
{
    for (const std::int32_t processing_policy :
         {std::int32_t(policy::Concurrent), std::int32_t(policy::Exclusive)})
    {
        Probe component(processing_policy);
        // The limits differ because they mean different things. Concurrent deliveries leave as
        // soon as they meet, so ten seconds is only an upper bound for a slow machine. Exclusive
        // ones always use up their time, so it is kept at 100 ms each.
        Overlap_probe overlap(processing_policy == policy::Concurrent ? std::chrono::milliseconds(10000)
                                                                      : std::chrono::milliseconds(100));
        component.on_message = [&](const std::string&, const Component::Input_message&,
                                   const Delivery_record&) { return overlap.enter_and_wait(); };
        const Component_context context;
        ASSERT_TRUE(component.initialize_component(context));
        ASSERT_TRUE(component.start_component());
        std::thread first([&] { EXPECT_TRUE(component.receive("in", sent_message(), {"other"})); });
        std::thread second([&] { EXPECT_TRUE(component.receive("in", sent_message(), {"other"})); });
        first.join();
        second.join();
        // Two threads inside at once give 2. If the second has to wait until the first has left,
        // the maximum stays at 1.
        EXPECT_EQ(overlap.maximum.load(), processing_policy == policy::Concurrent ? 2 : 1);
    }
}

TEST(Component_send, EmitsOnlyANewMessageThatTheCallerAloneHolds)
{
    Probe component;
    Output_recorder out(component);
    std::vector<Component::Input_message> full_inputs;
    std::size_t plain_count = 0;
    // The full signal also carries the input that led to an output. A plain send has none, which
    // shows as a null pointer below.
    component.output_signals("out").full.connect(
        [&](const Component::Input_message& input, const Component::Input_message&, const std::string&)
        { full_inputs.push_back(input); });
    component.output_signals("out").plain.connect([&](const Component::Input_message&) { ++plain_count; });

    auto held_elsewhere = std::make_shared<Empty_message>();
    // A second owner, which makes the message ineligible even after the test has moved its own
    // pointer into send.
    const auto other_owner = held_elsewhere;
    auto already_sent = std::make_shared<Empty_message>();
    already_sent->set_source_id("someone");
    // Five messages are dropped in a row: two that are held elsewhere, one that already has a
    // source id, one of the wrong type, and one for a pipe that is no output. Each call still
    // returns true, so only the recorder tells that nothing went out.
    EXPECT_TRUE(component.send(held_elsewhere, "out"));
    EXPECT_TRUE(component.send(std::move(held_elsewhere), "out"));
    EXPECT_TRUE(component.send(std::move(already_sent), "out"));
    EXPECT_TRUE(component.send(std::make_shared<keldo::cmp::Compound_message>(), "out"));
    EXPECT_TRUE(component.send(std::make_shared<Empty_message>(), "in"));
    EXPECT_EQ(out.count(), 0u);

    auto fresh = std::make_shared<Empty_message>();
    // Keeps the timestamp object from creation, to show that sending replaces it.
    const auto created = fresh->get_synchronization_timestamp();
    EXPECT_TRUE(component.send(std::move(fresh), "out"));
    ASSERT_EQ(out.count(), 1u);
    EXPECT_EQ(out.source_ids[0], "p1");
    EXPECT_NE(out.messages[0]->get_synchronization_timestamp(), created);
    // The new time may equal the old one on a coarse clock, so the check only says that it isn't
    // earlier.
    EXPECT_FALSE(*out.messages[0]->get_synchronization_timestamp() < *created);
    ASSERT_EQ(full_inputs.size(), 1u);
    EXPECT_EQ(full_inputs[0], nullptr);
    EXPECT_EQ(plain_count, 1u);
}

TEST(Component_send, DerivedMessageSharesTheInputTimestamp)
{
    Probe component;
    Output_recorder out(component);
    const auto input = sent_message();

    auto earlier = std::make_shared<Empty_message>();
    // One microsecond before the input is enough: a derived message with a time of its own that is
    // older than its input is dropped.
    earlier->set_synchronization_timestamp(
        std::make_shared<const keldo::cmp::Message_synchronization_timestamp>(
            input->get_synchronization_timestamp()->microseconds() - 1));
    EXPECT_TRUE(component.send_derived("in", input, std::move(earlier), "out"));
    EXPECT_EQ(out.count(), 0u);

    auto derived = std::make_shared<Empty_message>();
    EXPECT_TRUE(component.send_derived("in", input, std::move(derived), "out"));
    ASSERT_EQ(out.count(), 1u);
    // No timestamp was set here, and the output takes over the input's timestamp object itself,
    // not merely an equal time.
    EXPECT_EQ(out.messages[0]->get_synchronization_timestamp(), input->get_synchronization_timestamp());
    EXPECT_EQ(out.source_ids[0], "p1");

    const keldo::test::Captured_log log(keldo::log::Severity::Error);
    // "out" is named as the input pipe and doesn't accept the input there. This is logged as an
    // error, but the call still returns true.
    EXPECT_TRUE(component.send_derived("out", input, std::make_shared<Empty_message>(), "out"));
    EXPECT_EQ(out.count(), 1u);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Probe 'p1': Input message has incorrect type."});
}

TEST(Component_send, ForwardPassesOnWhatOthersSent)
{
    Probe component;
    Output_recorder out(component);
    const auto input = sent_message("camera");
    // The input is passed twice, first as the message being processed and then as the one to pass
    // on. The same object goes out, and its source id stays that of the original sender.
    EXPECT_TRUE(component.forward("in", input, input, "out"));
    ASSERT_EQ(out.count(), 1u);
    EXPECT_EQ(out.messages[0], input);
    EXPECT_EQ(input->get_source_id(), "camera");

    // A message that bears the component's own id isn't forwarded, since it doesn't come from
    // another sender.
    const auto own = sent_message("p1");
    EXPECT_TRUE(component.forward("in", own, own, "out"));
    const auto unrelated = sent_message("camera");
    // Gives the message a timestamp other than the input's, so it doesn't belong to the input and
    // is dropped. The cast is needed because the helper returns a const message.
    std::const_pointer_cast<keldo::cmp::Message>(unrelated)->set_synchronization_timestamp(
        std::make_shared<const keldo::cmp::Message_synchronization_timestamp>(1));
    EXPECT_TRUE(component.forward("in", input, unrelated, "out"));
    EXPECT_TRUE(component.forward("in", input, nullptr, "out"));
    // Still the single message from the first forward; the own, the unrelated and the null one
    // added nothing.
    EXPECT_EQ(out.count(), 1u);
}

// The input being processed is checked once, on its way in; what the
// component forwards or derives from it during processing is still checked
// against the input pipe it names.
TEST(Component_send, InsideProcessingTheInputPipeNamedIsStillChecked)
{
    Probe component(policy::Exclusive);
    Output_recorder out(component);
    const auto other_input = sent_message("camera");
    component.on_message = [&](const std::string& pipe, const Component::Input_message& message,
                               const Delivery_record&)
    {
        // Of these four calls the first and the third name the right input pipe and emit. The
        // second and the fourth name "out" and each log an error, which makes two messages and two
        // lines. The third also shows that a message other than the one being processed can be
        // forwarded.
        component.forward(pipe, message, message, "out");
        component.forward("out", message, message, "out");
        component.forward(pipe, other_input, other_input, "out");
        component.send_derived("out", message, std::make_shared<Empty_message>(), "out");
        return true;
    };
    const Component_context context;
    ASSERT_TRUE(component.initialize_component(context));
    ASSERT_TRUE(component.start_component());

    const keldo::test::Captured_log log(keldo::log::Severity::Error);
    const auto input = sent_message("camera");
    EXPECT_TRUE(component.receive("in", input, {"camera"}));
    ASSERT_EQ(out.count(), 2u);
    EXPECT_EQ(out.messages[0], input);
    EXPECT_EQ(out.messages[1], other_input);
    EXPECT_EQ(log.messages(), std::vector<std::string>(2, "Probe 'p1': Input message has incorrect type."));

    // Once processing has returned, the same input is checked again.
    EXPECT_TRUE(component.forward("out", input, input, "out"));
    EXPECT_EQ(out.count(), 2u);
    EXPECT_EQ(log.messages().size(), 3u);
}

TEST(Component_send, ConnectingRaisesEventsAndUnknownPipesThrow)
{
    Probe component(policy::Exclusive);
    std::vector<keldo::cmp::Component_change_event> processing_events;
    // Connected before anything else happens, so the list also catches the events raised by
    // connecting outputs.
    component.processing_subject().subject_signal().connect([&](const keldo::cmp::Component_change_event& e)
                                                            { processing_events.push_back(e); });
    EXPECT_THROW(component.connect_output("in", [](const Component::Input_message&, const std::string&) {}),
                 std::out_of_range);
    Output_recorder out(component);
    const Component_context context;
    component.initialize_component(context);
    component.start_component();
    component.on_message = [](const std::string&, const Component::Input_message&, const Delivery_record&)
    { return true; };
    component.receive("in", sent_message(), {"other"});
    using E = keldo::cmp::Component_change_event;
    // The whole list is compared, so an event that is missing, added or out of order fails the
    // test.
    EXPECT_EQ(processing_events, (std::vector<E>{E::Output_connected, E::Output_connected, E::Life_cycle,
                                                 E::Life_cycle, E::Exclusive_delivery}));
}

// Sends an empty message on its component's output every millisecond.
class Ticker : public keldo::run::Blocking_runnable
{
  public:
    explicit Ticker(Component& component) : Blocking_runnable(0.001), component_(component) {}
    // Written on the runnable's thread and read by the test, hence atomic.
    std::atomic<int> ticks{0};

  protected:
    void run_once() override
    {
        ++ticks;
        // Each tick needs a new message, because send drops one that was sent before or is held
        // elsewhere.
        component_.send(std::make_shared<Empty_message>(), "out");
    }

  private:
    // Not owned: the component has to live at least as long as its ticker runs.
    Component& component_;
};

TEST(Component_pipeline, SourceRunnableFeedsSinkUntilStopped)
{
    const auto source_values = keldo::test::base_values("src");
    Probe_component source(keldo::test::make_component_info("test::Source", "Source", {},
                                                            {{"out", {"empty"}}}, policy::Concurrent),
                           &source_values);
    const auto sink_values = keldo::test::base_values("sink");
    Probe_component sink(
        keldo::test::make_component_info("test::Sink", "Sink", {{"in", {"empty"}}}, {}, policy::Exclusive),
        &sink_values);
    // Shared with the component, so the test can still read the tick count after the stop.
    std::shared_ptr<Ticker> ticker;
    source.on_create_runnables = [&](const Component_context&)
    {
        ticker = std::make_shared<Ticker>(source);
        return Component::Blocking_runnables{ticker};
    };
    std::atomic<int> received{0};
    // A plain vector is enough, because the sink's exclusive policy lets one delivery in at a time
    // and the test reads it only after both components have stopped.
    std::vector<std::string> senders;
    sink.on_message =
        [&](const std::string&, const Component::Input_message& message, const Delivery_record& r)
    {
        senders.push_back(r.source_id);
        // Throws once, in the middle of the stream, to show that a failed delivery doesn't stop
        // the ones after it.
        if (++received == 3)
            throw std::runtime_error("third message refused");
        return message->get_source_id() == r.source_id;
    };
    // Joins the two components: the source's emission calls the sink's receive directly, so the
    // sink processes messages on the ticker's thread.
    source.connect_output("out", [&](const Component::Input_message& message, const std::string& source_id)
                          { sink.receive("in", message, Delivery_record{source_id}); });

    const keldo::test::Captured_log log(keldo::log::Severity::Error);
    const Component_context context;
    ASSERT_TRUE(sink.initialize_component(context));
    ASSERT_TRUE(source.initialize_component(context));
    // The sink starts first, because a component that isn't running refuses its input and would
    // miss the first ticks.
    ASSERT_TRUE(sink.start_component());
    ASSERT_TRUE(source.start_component());
    // Five messages mean that at least two arrived after the one that threw.
    ASSERT_TRUE(keldo::test::wait_until([&] { return received.load() >= 5; }));

    // The source stops first, so the sink isn't stopped while messages are still coming in.
    EXPECT_TRUE(source.stop_component());
    const int ticks_at_stop = ticker->ticks;
    EXPECT_TRUE(sink.stop_component());
    // At one tick per millisecond, a runnable that was still alive would raise the count clearly
    // in 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticker->ticks, ticks_at_stop);
    EXPECT_EQ(source.get_state(), state::Initialized);
    EXPECT_EQ(sink.get_state(), state::Initialized);

    EXPECT_EQ(senders.front(), "src");
    // Exactly one error is expected, labelled as the sink's: the exception is caught on the
    // receiving side and doesn't reach the source.
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{
                  "Sink 'sink': Exception while processing an input message: third message refused"});
}

} // namespace
