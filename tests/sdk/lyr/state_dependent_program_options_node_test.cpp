/*
 * Drives the node that loads, sets, starts and persists the pipeline named by the program options,
 * with a fake scheduler engine on a service bus. A test raises SYSTEM_STARTED on the shared event
 * signal, the node sends SET_PIPELINE over the bus, and the fake replies and then raises a
 * pipeline state on the same signal, which decides whether the node tries again, starts the
 * pipeline or stops watching. Persist requests come in another way, through the network processor
 * and its bridges. The engine must be on the bus before the event is raised, and a second node in
 * one test needs a fresh bus.
 */
#include "keldo/lyr/msg/sys/bridge_nodes.h"
#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"
#include "keldo/lyr/msg/system_v2/state_dependent_program_options_node.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include "support/captured_log.h"
#include "support/service/bridged_processor.h"
#include "support/service/service_node_options.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/program_options/parsers.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>

using namespace keldo::lyr::msg;
namespace v1 = keldo::pb::controlmessages::v1;
namespace bpo = boost::program_options;
namespace fs = std::filesystem;
using Node_under_test = system_v2::pimpl::State_dependent_program_options_node;
using State = v1::events::NewPipelineStateEventMessage;
using namespace std::chrono_literals;

namespace
{
bpo::variables_map parse(const std::vector<std::string>& arguments)
{
    return keldo::test::parse_system_v2_options(arguments);
}

// The title tells the tests which pipeline a file holds: "start" comes from write_pipeline(),
// other titles from a persist request.
v1::Pipeline clock_pipeline(const std::string& title)
{
    v1::Pipeline pipeline;
    pipeline.set_version(3);
    pipeline.set_title(title);
    pipeline.mutable_recordingsettings()->set_name("Test");
    return pipeline;
}

// Without a state the event carries its type alone, as for SYSTEM_STARTED.
sys::Message_handle event_message(v1::events::EventType type, std::optional<State::PipelineState> state = {})
{
    v1::MessageBase message;
    auto* event = message.add_events();
    event->set_type(type);
    if (state)
    {
        event->mutable_newpipelinestateevent()->set_state(*state);
        event->mutable_newpipelinestateevent()->set_recordingstate(State::RECORDINGSTATE_NO_PIPELINE);
    }
    return sys::make_message_handle(message);
}

// Stands in for the scheduler engine: records the requests and answers each
// SET_PIPELINE with the pipeline state chosen by the test.
class Fake_engine
{
  public:
    // The node is the last member, so the fields that handle() uses are built before the handler
    // is registered with the bus.
    Fake_engine(std::shared_ptr<sys::Service_bus> bus, Node_under_test::Event_signal& events)
        : events_(events),
          node_("SCHEDULER_ENGINE_SERVICE", std::move(bus), {v1::SET_PIPELINE, v1::START_PIPELINE},
                [this](const sys::Message_ptr& m) { handle(m); })
    {
    }
    // The body runs before any member is destroyed, so the node is detached while the mutex and
    // the vectors used by handle() still exist.
    ~Fake_engine() { node_.detach(); }

    // Atomic, as the test sets it while handle() may read it on another thread. The default makes
    // the node count each SET_PIPELINE as a failed attempt.
    std::atomic<State::PipelineState> answer{State::RUNNINGSTATE_NO_PIPELINE};
    std::mutex mutex;
    // Grows together with ids under the mutex, so one index means the same request in both. Tests
    // index them without the lock, once the awaited requests have arrived.
    std::vector<std::pair<v1::MessageType, std::chrono::steady_clock::time_point>> requests;
    std::vector<int> ids;

    std::size_t count(v1::MessageType type)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::size_t n = 0;
        for (const auto& request : requests)
            n += request.first == type;
        return n;
    }

  private:
    void handle(const sys::Message_ptr& message)
    {
        // Only requests are recorded and answered; replying to a response would put a second
        // answer on the bus.
        if (message->is_response)
            return;
        // Kept outside the block because the write access and the lock both end there. The reply
        // and the event then run without either, so a receiver may touch the message or call
        // count() without blocking on this handler.
        v1::MessageType type;
        {
            auto control = message->message->write();
            type = control->request().type();
            const std::lock_guard<std::mutex> lock(mutex);
            requests.emplace_back(type, std::chrono::steady_clock::now());
            ids.push_back(control->request().id());
            keldo::pb::controlmessages::make_response(*control);
        }
        // The reply goes out before the state event, so the request is answered by the time the
        // state decides the attempt.
        node_.reply(message);
        if (type == v1::SET_PIPELINE)
            events_(event_message(v1::events::NEW_PIPELINE_STATE, answer.load()));
    }

    Node_under_test::Event_signal& events_;
    sys::Node node_;
};

class State_dependent_node_test : public ::testing::Test
{
  protected:
    State_dependent_node_test() { rewire(); }

    // A new bus: node names are taken once per bus.
    void rewire()
    {
        // The old bridges go first, while the processor and the bus they connect still exist; the
        // next line destroys the old processor.
        bridges_ = {};
        processor_ = std::make_unique<sys::Network_processor_node>();
        bus_ = std::make_shared<sys::Service_bus>();
        bridges_ = keldo::test::bridge_processor(*processor_, bus_);
    }

    fs::path write_pipeline(const std::string& name)
    {
        const auto path = folder_.path() / name;
        EXPECT_TRUE(keldo::pb::controlmessages::write_pipeline_file(clock_pipeline("start"), path));
        return path;
    }

    // The answer comes back as the return value, and its responseto() must repeat the id 9 set
    // here.
    sys::Message_handle persist(const v1::Pipeline& pipeline)
    {
        v1::MessageBase message;
        message.mutable_request()->set_id(9);
        message.mutable_request()->set_type(v1::PERSIST_PIPELINE);
        *message.mutable_request()
             ->MutableExtension(v1::PersistPipelineRequestMessage::PersistPipelineRequest)
             ->mutable_pipeline() = pipeline;
        return processor_->request(sys::make_message_handle(message));
    }

    keldo::test::Temporary_folder folder_;
    Node_under_test::Event_signal events_;
    std::shared_ptr<sys::Service_bus> bus_;
    std::unique_ptr<sys::Network_processor_node> processor_;
    // Declared last and so destroyed first, ahead of the processor and the bus that it joins.
    sys::pimpl::Bridge_pair bridges_;
};
} // namespace

// The fake keeps its default answer, so no attempt succeeds. The start option is given to show
// that a pipeline that was never set is not started either.
TEST_F(State_dependent_node_test, gives_up_after_five_refused_attempts_one_second_apart)
{
    keldo::test::Captured_log log;
    Fake_engine engine(bus_, events_);
    Node_under_test node(
        bus_, parse({"--v2-pipeline", write_pipeline("p.kdp").string(), "--v2-start-pipeline"}), events_);
    ASSERT_TRUE(node.loaded_pipeline());
    EXPECT_TRUE(node.watching());
    events_(event_message(v1::events::SYSTEM_STARTED));
    // Five attempts one second apart take at least four seconds, hence the generous limit.
    ASSERT_TRUE(keldo::test::wait_until([&] { return !node.watching(); }, 15s));
    // Longer than the interval between attempts, so a sixth request would have arrived before the
    // count is checked.
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(engine.count(v1::SET_PIPELINE), 5u);
    EXPECT_EQ(engine.count(v1::START_PIPELINE), 0u);
    // Five requests leave four gaps. The bound is 900ms and not a full second because the times
    // are taken on arrival at the fake, where delivery can shorten a gap a little.
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_GE(engine.requests[i].second - engine.requests[i - 1].second, 900ms);
    EXPECT_EQ(engine.ids, (std::vector<int>{1, 2, 3, 4, 5}));
    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_TRUE(log.contains("Error setting the initial pipeline on attempt " + std::to_string(attempt) +
                                 " of 5."));
}

TEST_F(State_dependent_node_test, starts_the_set_pipeline_after_the_delay)
{
    keldo::test::Captured_log log;
    Fake_engine engine(bus_, events_);
    // Must be set before SYSTEM_STARTED is raised, since the fake reads it when it handles
    // SET_PIPELINE.
    engine.answer = State::RUNNINGSTATE_INITIALIZED;
    Node_under_test node(bus_,
                         parse({"--v2-pipeline", write_pipeline("p.kdp").string(), "--v2-start-pipeline",
                                "--v2-start-pipeline-delay", "00:00:01"}),
                         events_);
    events_(event_message(v1::events::SYSTEM_STARTED));
    ASSERT_TRUE(keldo::test::wait_until([&] { return engine.count(v1::START_PIPELINE) == 1; }));
    EXPECT_EQ(engine.count(v1::SET_PIPELINE), 1u);
    // With one request of each type, index 0 is SET_PIPELINE and index 1 is START_PIPELINE, so
    // this gap is the configured delay of one second, less some tolerance.
    EXPECT_GE(engine.requests[1].second - engine.requests[0].second, 900ms);
    EXPECT_TRUE(log.contains("Waiting for 00:00:01 before starting pipeline..."));
    EXPECT_FALSE(node.watching());
    // Later engine events do not concern it.
    events_(event_message(v1::events::SYSTEM_STARTED));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(engine.count(v1::SET_PIPELINE), 1u);
}

TEST_F(State_dependent_node_test, without_start_option_the_pipeline_stays_initialized)
{
    Fake_engine engine(bus_, events_);
    engine.answer = State::RUNNINGSTATE_INITIALIZED;
    Node_under_test node(bus_, parse({"--v2-pipeline", write_pipeline("p.kdp").string()}), events_);
    events_(event_message(v1::events::SYSTEM_STARTED));
    ASSERT_TRUE(keldo::test::wait_until([&] { return !node.watching(); }));
    // Leaves time for an unwanted START_PIPELINE to show up; checking at once would pass even if
    // one were on its way.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(engine.count(v1::START_PIPELINE), 0u);
}

TEST_F(State_dependent_node_test, a_missing_file_is_warned_about_and_persisting_creates_it)
{
    keldo::test::Captured_log log;
    // The extension matters: the option names plan.txt, but persisting writes plan.kdp beside it.
    const auto path = folder_.path() / "plan.txt";
    Node_under_test node(bus_, parse({"--v2-pipeline", path.string()}), events_);
    EXPECT_FALSE(node.loaded_pipeline());
    EXPECT_FALSE(node.watching());
    EXPECT_TRUE(log.contains("Error parsing pipeline from file '" + path.string() + "'."));

    const auto answer = persist(clock_pipeline("kept"));
    ASSERT_TRUE(answer->read()->has_response());
    EXPECT_EQ(answer->read()->response().errors_size(), 0);
    EXPECT_EQ(answer->read()->response().responseto(), 9);
    const auto written = folder_.path() / "plan.kdp";
    const auto read = keldo::pb::controlmessages::read_pipeline_file(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title(), "kept");
    // The file is four bytes longer than the serialized pipeline. Building the pipeline again with
    // the same title gives the same size.
    EXPECT_EQ(fs::file_size(written), 4 + clock_pipeline("kept").ByteSizeLong());
    // The log repeats the path as given in the option, plan.txt, and not the name of the file
    // written.
    EXPECT_TRUE(log.contains("Pipeline written to " + path.string()));
    EXPECT_TRUE(log.contains("The v2-persistent-pipeline option is deprecated, please use "
                             "v2-allow-persistent-pipeline (default set to \"on\")"));
}

TEST_F(State_dependent_node_test, persisting_that_fails_or_is_not_allowed)
{
    keldo::test::Captured_log log;
    {
        Node_under_test node(bus_, parse({"--v2-pipeline", "", "--v2-allow-persistent-pipeline", "on"}),
                             events_);
        const auto answer = persist(clock_pipeline("x"));
        // Asserted, not just expected, because errors(0) below needs an element to read.
        ASSERT_EQ(answer->read()->response().errors_size(), 1);
        EXPECT_EQ(answer->read()->response().errors(0).description(),
                  "Pipeline file option empty - pipeline was not saved to device.");
    }
    // The block above has ended, so its node is gone before the bus is replaced. The next node
    // would otherwise ask for a name already taken.
    rewire();
    {
        // A plain file stands where the parent folder should be, so p.kdp cannot be created below
        // it whatever rights the test runs with. The temporary stream closes at the end of its
        // statement, so the file exists before the node is built.
        const auto blocked = folder_.path() / "not_a_folder";
        std::ofstream(blocked) << "x";
        Node_under_test node(bus_, parse({"--v2-pipeline", (blocked / "p.kdp").string()}), events_);
        const auto answer = persist(clock_pipeline("x"));
        ASSERT_EQ(answer->read()->response().errors_size(), 1);
        EXPECT_EQ(answer->read()->response().errors(0).description(),
                  "Failed to serialize pipeline to file on device.");
        EXPECT_TRUE(log.contains("Failed to serialize pipeline to file on device."));
    }
    rewire();
    {
        const auto path = write_pipeline("kept.kdp");
        Node_under_test node(
            bus_, parse({"--v2-pipeline", path.string(), "--v2-allow-persistent-pipeline", "off"}), events_);
        const auto answer = persist(clock_pipeline("replaced"));
        // The requester gets a normal answer without errors even though saving is off; only the
        // unchanged title in the file shows that nothing was written.
        EXPECT_TRUE(answer->read()->has_response());
        EXPECT_EQ(answer->read()->response().errors_size(), 0);
        EXPECT_EQ(keldo::pb::controlmessages::read_pipeline_file(path)->title(), "start");
    }
}
