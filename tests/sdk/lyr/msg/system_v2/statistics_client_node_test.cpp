// The connection statistics client: it paces GET_CONNECTION_STATISTICS
// requests while the remote pipeline runs, as answers and events tell.
#include "keldo/lyr/msg/system_v2/statistics_client_node.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <boost/program_options/parsers.hpp>
#include <gtest/gtest.h>

using namespace keldo::lyr::msg;
using system_v2::pimpl::Statistics_client_node;
namespace v1 = keldo::pb::controlmessages::v1;
namespace pt = boost::posix_time;
using Pipeline_state = v1::events::NewPipelineStateEventMessage;

namespace
{
// Request and response are in one message, as in an answer that carries its request along. The
// client takes the state from the response's extension.
sys::Message_handle running_answer(v1::GetRunningStateResponseMessage::RunningState state)
{
    sys::Control_message message;
    message.mutable_request()->set_type(v1::GET_RUNNING_STATE);
    message.mutable_request()->set_id(1);
    message.mutable_response()->set_type(v1::GET_RUNNING_STATE);
    message.mutable_response()->set_responseto(1);
    auto* extension = message.mutable_response()->MutableExtension(
        v1::GetRunningStateResponseMessage::GetRunningStateResponse);
    extension->set_state(state);
    extension->set_recordingstate(v1::GetRunningStateResponseMessage::RECORDINGSTATE_STOPPED);
    return sys::make_message_handle(std::move(message));
}

// Has neither a request nor a response, so the state reaches the client by the event alone. The
// two kinds of message are treated differently: STOPPED in an answer ends the requests, STOPPED in
// an event does not.
sys::Message_handle pipeline_event(Pipeline_state::PipelineState state)
{
    sys::Control_message message;
    auto* event = message.add_events();
    event->set_type(v1::events::NEW_PIPELINE_STATE);
    event->mutable_newpipelinestateevent()->set_state(state);
    return sys::make_message_handle(std::move(message));
}

// A fixed time for ticks whose outcome does not depend on the interval.
const pt::ptime t0(boost::gregorian::date(2026, 1, 1));
} // namespace

TEST(Statistics_client_node, requests_once_per_interval_while_the_pipeline_runs)
{
    Statistics_client_node node;
    std::vector<std::int32_t> ids;
    node.set_sender(
        [&](const sys::Message_ptr& m)
        {
            const auto control = m->message->read();
            EXPECT_EQ(control->request().type(), v1::GET_CONNECTION_STATISTICS);
            ids.push_back(control->request().id());
        });
    node.set_request_interval(pt::seconds(1));
    // No state has been reported yet, so the client counts as not running and the tick sends
    // nothing.
    node.on_timer(t0);
    EXPECT_TRUE(ids.empty());

    node.track_running_state(running_answer(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING));
    EXPECT_TRUE(node.pipeline_running());
    // The first tick sends at once; the interval counts from the clock at the send.
    node.on_timer(t0);
    EXPECT_EQ(ids, std::vector<std::int32_t>{1});
    // Read after the send, so it is never earlier than the time the node noted. At 500 ms the 1 s
    // interval is still open, and 1100 ms is past it for certain.
    const auto sent = pt::microsec_clock::universal_time();
    node.on_timer(sent + pt::milliseconds(500));
    EXPECT_EQ(ids.size(), 1u);
    node.on_timer(sent + pt::milliseconds(1100));
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2}));

    // STOPPED and INITIALIZED events leave it requesting; built and system_changed change nothing.
    node.track_running_state(pipeline_event(Pipeline_state::RUNNINGSTATE_STOPPED));
    node.track_running_state(pipeline_event(Pipeline_state::RUNNINGSTATE_INITIALIZED));
    node.on_layer_event(sys::Layer_event::Nodes_created);
    node.on_layer_event(sys::Layer_event::System_changed);
    EXPECT_TRUE(node.pipeline_running());
    // Two requests have gone out, and none of the events or layer events above has reset the
    // count.
    EXPECT_EQ(node.request_counter(), 2);
    // NO_PIPELINE in an event stops it, and so does a STOPPED answer.
    node.track_running_state(pipeline_event(Pipeline_state::RUNNINGSTATE_NO_PIPELINE));
    EXPECT_FALSE(node.pipeline_running());
    // Sets the flag again, so that the STOPPED answer has something to clear.
    node.track_running_state(pipeline_event(Pipeline_state::RUNNINGSTATE_RUNNING));
    node.track_running_state(running_answer(v1::GetRunningStateResponseMessage::RUNNINGSTATE_STOPPED));
    EXPECT_FALSE(node.pipeline_running());

    // A reset starts the ids again.
    node.track_running_state(running_answer(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING));
    // The reset clears the running flag along with the counter, so a new RUNNING answer is needed
    // before the next tick can send.
    node.on_layer_event(sys::Layer_event::Reset);
    EXPECT_FALSE(node.pipeline_running());
    node.track_running_state(running_answer(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING));
    node.on_timer(t0);
    // Without the reset this request would have had id 3.
    EXPECT_EQ(ids.back(), 1);
}

TEST(Statistics_client_node, reads_its_two_options_under_the_v2_prefix)
{
    namespace bpo = boost::program_options;
    bpo::options_description description;
    description.add(system_v2::system_v2_client_option_group());
    bpo::variables_map variables;
    // Five entries: a program name, which the parser skips, and two options with a value each.
    const char* argv[] = {"gui", "--v2-request-statistics", "off", "--v2-request-statistics-interval",
                          "00:00:02"};
    bpo::store(bpo::parse_command_line(5, argv, description), variables);
    bpo::notify(variables);
    Statistics_client_node node;
    // The return value tells whether statistics are to be requested. The prefix has to match the
    // one the options were registered with.
    EXPECT_FALSE(node.read_options(variables, "v2-"));
    EXPECT_EQ(node.request_interval(), pt::seconds(2));
    Statistics_client_node defaults;
    // An empty map stands for options that were never registered or stored: requests are on, every
    // 5 seconds.
    EXPECT_TRUE(defaults.read_options(bpo::variables_map(), "v2-"));
    EXPECT_EQ(defaults.request_interval(), pt::seconds(5));
}

// GET_RUNNING_STATE messages that carry no state leave the running flag as it was.
TEST(Statistics_client_node, a_running_state_message_without_its_answer_changes_nothing)
{
    sys::Control_message no_response;
    no_response.mutable_request()->set_type(v1::GET_RUNNING_STATE);
    no_response.mutable_request()->set_id(1);
    // Copied before the response is added, so the first message stays without one.
    sys::Control_message no_extension = no_response;
    no_extension.mutable_response()->set_type(v1::GET_RUNNING_STATE);
    no_extension.mutable_response()->set_responseto(1);
    // Both starting values are needed: from false alone, a message wrongly read as not running
    // would go unnoticed.
    for (const bool running : {false, true})
    {
        Statistics_client_node node;
        if (running)
            node.track_running_state(
                running_answer(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING));
        node.track_running_state(sys::make_message_handle(no_response));
        node.track_running_state(sys::make_message_handle(no_extension));
        // An empty handle has to be accepted as well.
        node.track_running_state(sys::Message_handle());
        EXPECT_EQ(node.pipeline_running(), running);
    }
}

// Ticks come every 0.25 s: a shorter interval still gives one request per tick.
TEST(Statistics_client_node, an_interval_below_the_tick_gives_one_request_per_tick)
{
    Statistics_client_node node;
    int sent = 0;
    node.set_sender([&](const sys::Message_ptr&) { ++sent; });
    node.set_request_interval(pt::milliseconds(100));
    node.track_running_state(running_answer(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING));
    const auto start = pt::microsec_clock::universal_time();
    // The ticks are at 250, 500, 750 and 1000 ms after start, with no real waiting. The node notes
    // the actual clock at each send, which stays close to start, so every tick is more than 100 ms
    // past the last send.
    for (int tick = 1; tick <= 4; ++tick)
        node.on_timer(start + pt::milliseconds(250 * tick));
    EXPECT_EQ(sent, 4);
    EXPECT_EQ(node.request_counter(), 4);
}

// A target that is no receiver of the bus: the request is lost without an
// error, and the next one still waits for the interval.
TEST(Statistics_client_node, a_request_to_no_receiver_is_lost_and_still_counts_as_sent)
{
    // No sender is set in this test, so the request takes the way over the bus. The bus is new and
    // nothing with the configured id has been added to it.
    auto bus = std::make_shared<sys::Service_bus>();
    Statistics_client_node node;
    node.attach_bus(bus);
    node.configure(987654, nullptr);
    node.set_request_interval(pt::seconds(1));
    node.track_running_state(running_answer(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING));
    const auto start = pt::microsec_clock::universal_time();
    EXPECT_NO_THROW(node.on_timer(start));
    // The counter goes up when the request is sent, whether or not anyone receives it.
    EXPECT_EQ(node.request_counter(), 1);
    // Half the interval has passed, so the lost request is not repeated early.
    node.on_timer(start + pt::milliseconds(500));
    EXPECT_EQ(node.request_counter(), 1);
    // The clock is read anew because the interval runs from the node's own reading at the send,
    // slightly later than start. Adding 1100 ms to a time after that send is past 1 s for certain.
    node.on_timer(pt::microsec_clock::universal_time() + pt::milliseconds(1100));
    EXPECT_EQ(node.request_counter(), 2);
}
