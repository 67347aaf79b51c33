/*
 * Drives a Scheduler_engine_node over a private bus and checks its answers, its events, its log
 * lines and the state of the pipeline components. The fixture builds the node from command line
 * arguments; request() sends a message for a client node and polls until the client's callback has
 * stored the answer with the same id, while a second callback collects the node's events. Both
 * callbacks and the readers share one mutex. Each test calls make_node before its first request.
 * With asynchronous stopping off, a state change and its event are complete when the answer
 * arrives; otherwise a test has to wait for them.
 */
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/msg/system_v2/scheduler_engine_node.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include "support/captured_log.h"
#include "support/component/pipeline_components.h"
#include "support/component/pipeline_text.h"
#include "support/log_lines.h"
#include "support/wait.h"

#include <boost/program_options/parsers.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{

using namespace keldo::test;
namespace proto = keldo::pb::controlmessages::v1;
namespace events = keldo::pb::controlmessages::v1::events;
namespace sys = keldo::lyr::msg::sys;
using keldo::lyr::msg::system_v2::Scheduler_engine_node;
using State = keldo::lyr::msg::system_v2::Scheduler_engine_node_state;

// Used both as the error text of the answer and, behind the node's prefix, as the log line.
const std::string refused_set =
    "Cannot fulfill state change request (set pipeline): the engine is already changing state.";

// src -> pass -> sink, and pass -> out.
std::string chain(const std::string& sink_properties = "")
{
    // The extra properties go to the sink alone, which lets a test inject a failure or a delay
    // there. Connections refer to the numeric ids, and the sink has to stay the third component
    // because stored_after_change reads it by index.
    return v2_pipeline(component(1, "src", source_type()) + component(2, "pass", pass_through_type()) +
                       component(3, "sink", sink_type(), sink_properties) + output_pipe(4, "out") +
                       connection(1, "output", 2, "input") + connection(2, "output", 3, "input") +
                       connection(2, "output", 4, ""));
}

// The node on a bus of its own, options from a command line, and a client
// node that sends requests and collects the answers.
class Scheduler_engine_node_test : public ::testing::Test
{
  protected:
    // The arguments pass through the real option registration and parser, so an option that a test
    // leaves out takes its default and an unknown one throws.
    void make_node(std::vector<std::string> arguments)
    {
        register_pipeline_components();
        boost::program_options::options_description description;
        keldo::lyr::msg::system_v2::register_service_node_options(keldo::lyr::Option_registrar(description));
        // The parser skips the first entry as the program name; without this one it would swallow
        // the first option.
        arguments.insert(arguments.begin(), "test");
        // The pointers refer to the strings in arguments, which therefore must not change between
        // this loop and the end of parsing.
        std::vector<const char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(argument.c_str());
        boost::program_options::variables_map variables;
        boost::program_options::store(boost::program_options::parse_command_line(
                                          static_cast<int>(argv.size()), argv.data(), description),
                                      variables);
        node_ = std::make_unique<Scheduler_engine_node>(bus_, variables);
        // The slot is connected after construction, so events_ holds only what the node emits from
        // here on.
        events_connection_ = node_->event_output().connect(
            [this](const sys::Message_ptr& message)
            {
                const auto control = message->message->read();
                // A state change may run on the pool, so an event can arrive while the test thread
                // reads the list.
                const std::lock_guard<std::mutex> lock(mutex_);
                for (const auto& event : control->events())
                    events_.push_back(event);
            });
    }

    void TearDown() override
    {
        // The client outlives the node it talks to, and both callbacks end while the mutex and the
        // lists they write to still exist.
        node_.reset();
        client_.detach();
    }

    // Sends the request and waits for its answer.
    proto::MessageBase request(proto::MessageType type,
                               const std::function<void(proto::RequestBase&)>& body = {},
                               std::uint64_t expected_answers = 1)
    {
        proto::MessageBase control;
        auto* request = control.mutable_request();
        // Ids start at 1 and are not reused within a test. Since replies_ is never cleared, this
        // is what keeps an old answer from being taken for the new one.
        request->set_id(++last_id_);
        request->set_type(type);
        if (body)
            body(*request);
        auto message = sys::make_bus_message(sys::make_message_handle(std::move(control)));
        message->receiver = client_.id();
        message->broadcast = false;
        message->expected_answers = expected_answers;
        const int id = last_id_;
        bus_->send(type, message, client_.id());
        proto::MessageBase answer;
        // A fatal assertion cannot be used in a function that returns a value. On a timeout the
        // failure is recorded and an empty answer goes back, whose error list is empty too, so
        // later checks for no errors pass and the message below is the one to look at.
        EXPECT_TRUE(wait_until(
            [&]
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                for (const auto& reply : replies_)
                {
                    // Everything the client receives ends up in replies_, so messages without a
                    // response are passed over.
                    if (reply.has_response() && reply.response().responseto() == id)
                    {
                        answer = reply;
                        return true;
                    }
                }
                return false;
            }))
            << "no answer to request " << id;
        return answer;
    }

    // Returns as soon as the answer is there. With asynchronous stopping on, an empty error list
    // means only that the change was accepted, not that the new pipeline is in place.
    proto::MessageBase set_pipeline(const std::string& text)
    {
        const auto pipeline = parse_pipeline(text);
        // Capturing the local pipeline by reference is fine because request() calls the body
        // before it returns.
        return request(proto::SET_PIPELINE,
                       [&pipeline](proto::RequestBase& request)
                       {
                           *request.MutableExtension(proto::SetPipelineRequestMessage::SetPipelineRequest)
                                ->mutable_pipeline() = pipeline;
                       });
    }

    // The descriptions keep the order of the answer; an empty list stands for a request that was
    // not refused.
    std::vector<std::string> errors(const proto::MessageBase& answer) const
    {
        std::vector<std::string> texts;
        for (const auto& error : answer.response().errors())
            texts.push_back(error.description());
        return texts;
    }

    // Asks over the bus, so it covers the answer a client would see, where node_state() reads the
    // node directly. The pair has the same order as in pipeline_events(), so both can be compared
    // with the same constants.
    std::pair<int, int> running_state()
    {
        const auto answer = request(proto::GET_RUNNING_STATE);
        const auto& body =
            answer.response().GetExtension(proto::GetRunningStateResponseMessage::GetRunningStateResponse);
        return {body.state(), body.recordingstate()};
    }

    // The pipeline state events so far, as (state, recording state).
    std::vector<std::pair<int, int>> pipeline_events() const
    {
        // The list is copied under the lock, so the caller may index the result while further
        // events come in.
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::pair<int, int>> states;
        for (const auto& event : events_)
        {
            if (event.type() == events::NEW_PIPELINE_STATE)
                states.emplace_back(event.newpipelinestateevent().state(),
                                    event.newpipelinestateevent().recordingstate());
        }
        return states;
    }

    // Unlike pipeline_events() this keeps events of every type, which makes it the one to use for
    // showing that nothing at all was published.
    std::vector<int> event_types() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> types;
        for (const auto& event : events_)
            types.push_back(event.type());
        return types;
    }

    // Declared first and so released last, after the node and the bus are gone.
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
    std::shared_ptr<sys::Service_bus> bus_ = std::make_shared<sys::Service_bus>();
    // Guards replies_ and events_; mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    std::vector<proto::MessageBase> replies_;
    std::vector<events::EventBase> events_;
    // The callback locks the mutex and writes to replies_, so the client must stay declared after
    // both: members are destroyed in reverse order.
    sys::Node client_{"TEST_CLIENT",
                      bus_,
                      {},
                      [this](const sys::Message_ptr& message)
                      {
                          const auto control = message->message->read();
                          const std::lock_guard<std::mutex> lock(mutex_);
                          replies_.push_back(*control);
                      }};
    // Null until make_node runs, because the node takes its options in the constructor.
    std::unique_ptr<Scheduler_engine_node> node_;
    boost::signals2::scoped_connection events_connection_;
    int last_id_ = 0;
};

constexpr int no_pipeline = 0;
constexpr int running = 1;
constexpr int initialized = 2;
constexpr int stopped = 3;
// Same number as stopped, but for the other half of the pair: (3, 3) is a stopped pipeline that is
// not recording, (2, 3) an initialized one. Without a pipeline the recording half is 0.
constexpr int recording_stopped = 3;

TEST_F(Scheduler_engine_node_test, without_a_pipeline_the_node_answers_the_empty_state)
{
    Captured_log log;
    make_node({});

    EXPECT_EQ(running_state(), std::make_pair(no_pipeline, 0));
    const auto pipeline = request(proto::GET_PIPELINE)
                              .response()
                              .GetExtension(proto::GetPipelineResponseMessage::GetPipelineResponse)
                              .pipeline();
    // A node that was never given a pipeline still answers with a named one. After a failed set
    // the recording settings are missing altogether, as a later test shows.
    EXPECT_EQ(pipeline.version(), 3);
    EXPECT_EQ(pipeline.recordingsettings().name(), "System V2 Pipeline");
    const auto catalog = request(proto::GET_OUTPUT_CATALOG);
    // Checked apart from the count, because reading an absent extension yields an empty default
    // whose entry count is 0 as well.
    EXPECT_TRUE(
        catalog.response().HasExtension(proto::GetOutputCatalogResponseMessage::GetOutputCatalogResponse));
    EXPECT_EQ(catalog.response()
                  .GetExtension(proto::GetOutputCatalogResponseMessage::GetOutputCatalogResponse)
                  .catalog()
                  .entries_size(),
              0);
    const auto statistics = request(proto::GET_CONNECTION_STATISTICS);
    EXPECT_EQ(
        statistics.response()
            .GetExtension(proto::GetConnectionStatisticsResponseMessage::GetConnectionStatisticsResponse)
            .connectionstatistics_size(),
        0);

    // Starting without an engine is no error: the request is answered as usual, the state is
    // published unchanged and a debug line gives the reason.
    const auto start = request(proto::START_PIPELINE);
    EXPECT_TRUE(errors(start).empty());
    EXPECT_EQ(start.response().type(), proto::START_PIPELINE);
    // Asynchronous stopping is on here, so the event may come after the answer.
    ASSERT_TRUE(wait_until([this] { return pipeline_events().size() == 1; }));
    EXPECT_EQ(pipeline_events()[0], std::make_pair(no_pipeline, 0));
    EXPECT_EQ(count_lines(log, "Debug", "Scheduler engine node: The system has no scheduler engine."), 1);
    // Asking for the catalog of a node without a pipeline must not leave a line about it in the
    // log.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("Output catalog"), std::string::npos);
}

TEST_F(Scheduler_engine_node_test, sets_starts_stops_and_restarts_the_pipeline_and_reports_each_state)
{
    Captured_log log;
    make_node({"--v2-asynchronous-stopping", "off"});

    EXPECT_TRUE(errors(set_pipeline(chain())).empty());
    // With asynchronous stopping off, the event leaves before the answer.
    ASSERT_EQ(pipeline_events().size(), 1u);
    EXPECT_EQ(pipeline_events().back(), std::make_pair(initialized, recording_stopped));
    EXPECT_EQ(node_->node_state(), State::Initialized);
    EXPECT_EQ(running_state(), std::make_pair(initialized, recording_stopped));
    // Kept for comparison: a stop and a start must leave the same engine in place, a new set must
    // replace it.
    const auto engine = node_->engine();
    ASSERT_NE(engine, nullptr);
    // This shared pointer keeps the first pipeline's sink alive after the engine is replaced, so
    // its final state can still be read below.
    const auto sink = std::dynamic_pointer_cast<Pipeline_test_component>(node_->component_by_name("sink"));
    ASSERT_NE(sink, nullptr);
    // Pipes and components are looked up separately: out is found only as a pipe and sink only as
    // a component.
    EXPECT_NE(node_->pipe_by_name("out"), nullptr);
    EXPECT_EQ(node_->pipe_by_name("sink"), nullptr);
    EXPECT_EQ(node_->component_by_name("out"), nullptr);

    EXPECT_TRUE(errors(request(proto::START_PIPELINE)).empty());
    EXPECT_EQ(pipeline_events().back(), std::make_pair(running, recording_stopped));
    std::dynamic_pointer_cast<Pipeline_test_component>(node_->component_by_name("src"))->emit(5);
    // The value passes through the pass component before it gets to the sink, so its arrival is
    // awaited rather than assumed.
    EXPECT_TRUE(wait_until([&sink] { return sink->received() == std::vector<int>{5}; }));
    // A second start while running succeeds without doing anything. The sink's start count below
    // confirms it: the first start and the restart make 2, and this one would have made it 3.
    EXPECT_TRUE(errors(request(proto::START_PIPELINE)).empty());
    EXPECT_EQ(count_lines(log, "Debug", "Scheduler engine node: The pipeline is already running."), 1);

    request(proto::STOP_PIPELINE);
    EXPECT_EQ(pipeline_events().back(), std::make_pair(stopped, recording_stopped));
    request(proto::START_PIPELINE);
    EXPECT_EQ(node_->engine(), engine);
    EXPECT_EQ(sink->start_calls.load(), 2);
    // The restart uses the components as they are, without initializing them again.
    EXPECT_EQ(sink->initialize_calls.load(), 1);

    // A set while running stops the running pipeline before anything else.
    EXPECT_TRUE(errors(set_pipeline(chain())).empty());
    // The old sink is back in its initialized state, so the running pipeline was stopped and not
    // just dropped.
    EXPECT_EQ(sink->get_state(), keldo::cmp::component_state::Initialized);
    EXPECT_NE(node_->engine(), engine);
    const auto lines = log.messages();
    const auto stopped_line = std::find(lines.begin(), lines.end(), "Scheduler engine: Pipeline stopped.");
    const auto set_line = std::find(lines.rbegin(), lines.rend(), "Scheduler engine node: Set pipeline.");
    ASSERT_NE(stopped_line, lines.end());
    // The right side turns the reverse iterator into an index from the front: with 10 lines and
    // the last match at index 7, set_line is 2 steps from rbegin, and 10 - 2 - 1 gives 7. Without
    // a match it gives -1 and the comparison fails.
    EXPECT_LT(stopped_line - lines.begin(), lines.rend() - set_line - 1);

    node_->on_layer_event(2);
    EXPECT_EQ(node_->engine(), nullptr);
    EXPECT_EQ(node_->node_state(), State::No_pipeline);
    // The layer event drops the engine but not the configuration. The count is 3 because the
    // output pipe is not among the components.
    EXPECT_EQ(node_->current_pipeline().recordingsettings().pipelinecomponents_size(), 3);
}

TEST_F(Scheduler_engine_node_test, a_failed_state_change_is_answered_with_its_reason)
{
    make_node({"--v2-asynchronous-stopping", "off"});
    struct Case
    {
        const char* name;
        std::string pipeline;
        std::string error;
    };
    // The first pipeline names a component type that does not exist, so no engine comes about; the
    // second builds and then fails in the sink's initialization. Both must leave the node in the
    // same state.
    const std::vector<Case> cases = {
        {"build", v2_pipeline(component(1, "a", "keldo::test::Unknown")),
         "The scheduler engine could not be built."},
        {"initialize", v2_pipeline(component(1, "a", sink_type(), property("fail_initialize", "1"))),
         "The scheduler engine could not be initialized."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errors(set_pipeline(c.pipeline)), std::vector<std::string>{c.error});
        EXPECT_EQ(node_->node_state(), State::No_pipeline);
        // Only the latest event is compared, since the events of the earlier case are still in the
        // list.
        EXPECT_EQ(pipeline_events().back(), std::make_pair(no_pipeline, 0));
        const auto pipeline = node_->current_pipeline();
        EXPECT_EQ(pipeline.version(), 3);
        // A failed set does not keep the pipeline that was sent: what remains has a version and no
        // settings.
        EXPECT_FALSE(pipeline.has_recordingsettings());
    }

    // A failed start is milder than a failed set. The engine has been built and initialized, so
    // the node stays Initialized.
    ASSERT_TRUE(errors(set_pipeline(chain(property("fail_start", "1")))).empty());
    EXPECT_EQ(errors(request(proto::START_PIPELINE)),
              std::vector<std::string>{"The scheduler engine could not be started."});
    EXPECT_EQ(node_->node_state(), State::Initialized);
}

// A discovered device is made from its stored values, which must hold the
// base properties: a pipeline without them is refused at once, also when
// the change itself would only run after the answer, with the component and
// the property named; the pipeline that was set stays.
TEST_F(Scheduler_engine_node_test, a_device_without_its_base_values_is_refused_naming_component_and_property)
{
    make_node({});
    ASSERT_TRUE(errors(set_pipeline(chain())).empty());
    // The set runs after its answer. Without this wait the next set could meet it in progress and
    // be refused for that reason instead of the missing value.
    ASSERT_TRUE(wait_until([&] { return node_->node_state() == State::Initialized; }));

    // Capturing starts after the good set, so the count below covers the refused pipeline only.
    Captured_log log;
    const std::string text = "Exception: Component 'camera' has no value for property 'user_data': "
                             "invalid map<K, T> key";
    // The two ids mark the component as a discovered device. It has a single stored property, and
    // user_data is the missing one that the error names.
    const std::string device =
        v2_pipeline(component(1, "camera", sink_type(),
                              property("component_start_failure_handling", "Abort_starting_pipeline") +
                                  " DeviceId: \"camera\" DiscovererId: \"gst\""));
    EXPECT_EQ(errors(set_pipeline(device)), std::vector<std::string>{text});
    EXPECT_EQ(count_lines(log, "Error", "Scheduler engine node: " + text), 1);
    EXPECT_EQ(node_->node_state(), State::Initialized);
    // The settings are still there, so the refused pipeline did not touch the one set before.
    EXPECT_TRUE(node_->current_pipeline().has_recordingsettings());
}

TEST_F(Scheduler_engine_node_test, a_pipeline_whose_components_share_an_instance_id_leaves_no_engine)
{
    make_node({"--v2-asynchronous-stopping", "off"});
    ASSERT_TRUE(errors(set_pipeline(chain())).empty());
    ASSERT_TRUE(errors(request(proto::START_PIPELINE)).empty());
    ASSERT_EQ(node_->node_state(), State::Running);

    Captured_log log;
    // Names and types differ, so the shared instance id is the only conflict. The error names b,
    // the second component to claim it.
    const std::string twice =
        v2_pipeline(component(1, "a", pass_through_type(), property("instance_id", "same")) +
                    component(2, "b", sink_type(), property("instance_id", "same")) +
                    connection(1, "output", 2, "input"));
    // The old pipeline was running when this set came, and it is not restored: a failure while
    // building ends without a pipeline, unlike the device above, which is refused before anything
    // changes.
    EXPECT_EQ(errors(set_pipeline(twice)),
              std::vector<std::string>{"The scheduler engine could not be built."});
    EXPECT_EQ(
        count_lines(log, "Error",
                    "Scheduler engine: Error creating component 'b': keldo::sch: The instance id 'same' is "
                    "used by another component of the pipeline."),
        1);
    EXPECT_EQ(node_->node_state(), State::No_pipeline);
    EXPECT_EQ(running_state().first, no_pipeline);
    EXPECT_EQ(pipeline_events().back(), std::make_pair(no_pipeline, 0));
    EXPECT_FALSE(node_->current_pipeline().has_recordingsettings());
    // Nothing is left to stop or to start.
    EXPECT_TRUE(errors(request(proto::STOP_PIPELINE)).empty());
    // Stopping without an engine is answered without an error and leaves the state alone.
    EXPECT_EQ(node_->node_state(), State::No_pipeline);
}

TEST_F(Scheduler_engine_node_test, a_change_that_meets_another_in_progress_is_refused)
{
    Captured_log log;
    make_node({});

    // The set runs on the pool after its answer; the slow initialisation
    // keeps the state-change flag taken.
    const auto first = set_pipeline(chain(property("initialize_delay_ms", "300")));
    EXPECT_TRUE(errors(first).empty());
    EXPECT_EQ(errors(set_pipeline(chain())), std::vector<std::string>{refused_set});
    EXPECT_EQ(
        errors(request(proto::START_PIPELINE)),
        std::vector<std::string>{
            "Cannot fulfill state change request (start pipeline): the engine is already changing state."});
    // Recording requests take the same flag as pipeline changes, so they are refused as well and
    // not queued.
    EXPECT_EQ(
        errors(request(proto::START_RECORDING)),
        std::vector<std::string>{
            "Cannot fulfill state change request (start recording): the engine is already changing state."});

    ASSERT_TRUE(wait_until([this] { return !pipeline_events().empty(); }));
    // Exactly one event: the refused requests publish nothing, and the first set completes as if
    // they had not come.
    EXPECT_EQ(pipeline_events(), (std::vector<std::pair<int, int>>{{initialized, recording_stopped}}));
    EXPECT_EQ(count_lines(log, "Debug", "Scheduler engine node: " + refused_set), 1);
    EXPECT_EQ(count_lines(log, "Debug", "Scheduler engine node: Scheduling state change (set pipeline)."), 1);
}

TEST_F(Scheduler_engine_node_test, recording_changes_publish_the_pipeline_state)
{
    make_node({"--v2-asynchronous-stopping", "off"});
    set_pipeline(chain());
    // The set has published its own state already, so the recording events are counted from here.
    const std::size_t before = pipeline_events().size();

    EXPECT_TRUE(errors(request(proto::START_RECORDING)).empty());
    // The recording state changes although the pipeline is only initialized; no start is needed.
    EXPECT_EQ(running_state(), std::make_pair(initialized, 1));
    request(proto::PAUSE_RECORDING);
    request(proto::STOP_RECORDING);

    const auto after = pipeline_events();
    // One event per request. If the set gave 1 event, the list now has 4 and the recording states
    // are at 1, 2 and 3.
    ASSERT_EQ(after.size(), before + 3);
    EXPECT_EQ(after[before], std::make_pair(initialized, 1));
    EXPECT_EQ(after[before + 1], std::make_pair(initialized, 2));
    EXPECT_EQ(after[before + 2], std::make_pair(initialized, recording_stopped));
}

TEST_F(Scheduler_engine_node_test, remote_procedure_calls_name_a_missing_recipient_and_count_off_without_one)
{
    make_node({});
    // In the layer the RPC router brings these requests.
    bus_->lock();
    bus_->add_route(node_->node().id(), proto::REMOTE_PROCEDURE_CALL);
    bus_->unlock();
    // Builds the body of the request. A null recipient leaves the field unset, which is not the
    // same as naming a component that does not exist.
    const auto to = [](const char* recipient)
    {
        return [recipient](proto::RequestBase& request)
        {
            auto* body = request.MutableExtension(proto::RPCRequestMessage::RPCRequest);
            if (recipient)
                body->set_recipient(recipient);
            body->add_requests()->set_method("get_capabilities");
        };
    };

    const auto missing = request(proto::REMOTE_PROCEDURE_CALL, to("camera"));
    const auto& responses = missing.response().GetExtension(proto::RPCResponseMessage::RPCResponse);
    ASSERT_EQ(responses.response_size(), 1);
    EXPECT_EQ(
        responses.response(0).errors(0),
        "The RPC recipient 'camera' could not be located. If the RPC recipient is a component, make sure it "
        "matches the component's name in the current pipeline.");
    // The failure belongs to the single call inside the RPC response; the request itself counts as
    // answered.
    EXPECT_TRUE(missing.response().errors().empty());

    // Without a recipient the request still gets an answer, which request() insists on, but the
    // node adds no RPC response to it.
    const auto plain = request(proto::REMOTE_PROCEDURE_CALL, to(nullptr));
    EXPECT_FALSE(plain.response().HasExtension(proto::RPCResponseMessage::RPCResponse));
}

TEST_F(Scheduler_engine_node_test, a_remote_procedure_call_to_a_component_of_the_pipeline_goes_to_it)
{
    make_node({"--v2-asynchronous-stopping", "off"});
    bus_->lock();
    bus_->add_route(node_->node().id(), proto::REMOTE_PROCEDURE_CALL);
    bus_->unlock();
    // The pipeline has to be set before the call, or sink would be reported as a missing
    // recipient.
    set_pipeline(chain());
    const auto answer = request(proto::REMOTE_PROCEDURE_CALL,
                                [](proto::RequestBase& request)
                                {
                                    auto* body =
                                        request.MutableExtension(proto::RPCRequestMessage::RPCRequest);
                                    body->set_recipient("sink");
                                    body->add_requests()->set_method("get_capabilities");
                                });
    EXPECT_EQ(answer.response().type(), proto::REMOTE_PROCEDURE_CALL);
    // The extension would carry the error about a missing recipient, so its absence shows that
    // sink was found.
    EXPECT_FALSE(answer.response().HasExtension(proto::RPCResponseMessage::RPCResponse));
}

TEST_F(Scheduler_engine_node_test, a_message_that_has_its_answer_gets_none_from_the_node)
{
    make_node({});
    proto::MessageBase control;
    control.mutable_request()->set_id(7);
    control.mutable_request()->set_type(proto::GET_RUNNING_STATE);
    // The response to request 7 is already in the message when it is sent, which is what must keep
    // the node silent.
    control.mutable_response()->set_responseto(7);
    control.mutable_response()->set_type(proto::GET_RUNNING_STATE);
    auto message = sys::make_bus_message(sys::make_message_handle(std::move(control)));
    message->receiver = client_.id();
    message->broadcast = false;
    // Sent by hand because request() would record a failure when no answer comes.
    bus_->send(proto::GET_RUNNING_STATE, message, client_.id());
    // The wait is meant to time out, so a passing run takes the full 200 ms.
    EXPECT_FALSE(wait_until(
        [this]
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            return !replies_.empty();
        },
        std::chrono::milliseconds(200)));
}

TEST_F(Scheduler_engine_node_test, layer_events_start_the_system_and_shut_the_pipeline_down)
{
    make_node({"--v2-asynchronous-stopping", "off"});
    node_->on_layer_event(1);
    node_->on_layer_event(5);
    // The two layer events together give exactly one published event.
    EXPECT_EQ(event_types(), std::vector<int>{events::SYSTEM_STARTED});

    set_pipeline(chain());
    request(proto::START_PIPELINE);
    const auto sink = std::dynamic_pointer_cast<Pipeline_test_component>(node_->component_by_name("sink"));
    // Shutting down through a layer event stops the sink and drops the engine, but publishes
    // nothing, unlike a stop by request. The count of all events before and after shows it.
    const std::size_t before = event_types().size();
    node_->on_layer_event(2);
    EXPECT_EQ(sink->get_state(), keldo::cmp::component_state::Initialized);
    EXPECT_EQ(node_->engine(), nullptr);
    EXPECT_EQ(event_types().size(), before);
}

// The value that the current pipeline holds for a property of the sink
// after the running component changed it from 0 to 1.
std::string stored_after_change(std::unique_ptr<Scheduler_engine_node>& node)
{
    const auto sink = node->component_by_name("sink");
    sink->properties().get_property("stop_delay_ms")->set_value(std::int32_t(1));
    // Index 2 is the sink, the third component of chain(), and index 0 the one property the test
    // gave it. The value is stored as text, so the number 1 comes back as "1".
    return node->current_pipeline()
        .recordingsettings()
        .pipelinecomponents(2)
        .properties(0)
        .values(0)
        .stringvalue();
}

TEST_F(Scheduler_engine_node_test, changed_properties_reach_the_current_pipeline)
{
    make_node({"--v2-asynchronous-stopping", "off"});
    set_pipeline(chain(property("stop_delay_ms", "0")));
    EXPECT_EQ(stored_after_change(node_), "1");
}

TEST_F(Scheduler_engine_node_test, changed_properties_are_not_stored_when_the_option_is_off)
{
    // The component accepts the new value either way; the option decides only whether the change
    // is written back to the pipeline the node hands out.
    make_node({"--v2-asynchronous-stopping", "off", "--v2-store-changed-properties", "off"});
    set_pipeline(chain(property("stop_delay_ms", "0")));
    EXPECT_EQ(stored_after_change(node_), "0");
}

} // namespace
