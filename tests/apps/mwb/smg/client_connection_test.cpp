// Connections of the GUI's services controller to the real service: over
// ZeroMQ on a free loopback port, over a socat pty pair, and with CURVE.
#include "smg_fixture.h"

#include "keldo/cmp/system_services.h"
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/lyr/msg/sys/ping_client_node.h"
#include "keldo/lyr/msg/system_v2/system_v2_layer.h"
#include "keldo/net/discover/discoverer.h"
#include "keldo/util/app/application_info.h"

#include "support/captured_log.h"
#include "support/environment_variable.h"
#include "support/peers/free_port.h"
#include "support/peers/free_udp_port.h"
#include "support/peers/pty_pair.h"
#include "support/peers/python_fake_service.h"
#include "support/service/controlled_service_test.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/signals2/connection.hpp>
#include <gtest/gtest.h>
#include <zmq.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

namespace keldo::test
{
namespace
{

namespace sys = lyr::msg::sys;
using app::mwb::smg::Discovered_system_safe;
using app::mwb::smg::Services_controller_impl;

// The answered GET_CONNECTION_STATISTICS requests that reached the module.
std::size_t statistics(const Recording_module& module)
{
    // Counts every matching answer the module has received so far, whoever asked for it. Tests
    // therefore compare totals taken at two moments or check the total against a range.
    std::size_t count = 0;
    // && binds tighter than ?:, so a message without a response adds 0, and the type is read only
    // where a response is present.
    for (const auto& message : module.messages())
        count += message.has_response() && message.response().type() == v1::GET_CONNECTION_STATISTICS ? 1 : 0;
    return count;
}

// Fixture for one GUI-side controller facing a service process. Member order matters:
// presentation_ must exist before module_ and controller_ use it, and controller_, declared last,
// is destroyed first, so its reset callback cannot outlive resets_.
class Client_connection : public Controlled_service_test
{
  protected:
    Client_connection()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // No local services: outside a network namespace nothing may broadcast.
    void SetUp() override
    {
        // The base fixture is set up first, then the controller is given the presentation layer
        // that module_ listens on. This has to happen before a test connects, or the module would
        // have no states and answers to record.
        Controlled_service_test::SetUp();
        controller_.set_up_local_services("gui-guid", presentation_);
    }

    // Counts how often the controller calls its reset callback. It is atomic because test bodies
    // poll it while the callback may increment it.
    std::atomic<int> resets_{0};
    // With the server and the discoverer switched off, the links under test are the ones a test
    // asks for itself. It is declared before controller_, which is constructed from it.
    boost::program_options::variables_map options_ =
        gui_options({"--v2-server", "off", "--discoverer-service", "off"});
    std::shared_ptr<lyr::prs::Prs_layer> presentation_ = std::make_shared<lyr::prs::Prs_layer>();
    Recording_module module_{*presentation_};
    Services_controller_impl controller_{[this] { ++resets_; }, options_};
};

// Follows one connection through its whole life: states, first requests, statistics while a
// pipeline runs, their end when it stops, and the service's shutdown. The steps build on each
// other, so their order cannot be changed.
TEST_F(Client_connection, learns_the_system_follows_its_pipeline_and_disconnects_when_it_shuts_down)
{
    auto service = start();
    controller_.connect_service(safe(cmp::make_discovered_system(control(), 3, "remote-guid")));
    ASSERT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::CONNECTED); }))
        << service->output();
    // A snapshot of the states in the order they arrived. The size is asserted before indexing,
    // because reading states[1] from a shorter vector would be undefined.
    const auto states = connection_states(module_.messages());
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0], Connection::CONNECTING);
    EXPECT_EQ(states[1], Connection::CONNECTED);

    // The order counts here: the vectors are compared element by element, so the same six types
    // answered in another sequence fail the test.
    const std::vector<int> capabilities{
        v1::LIST_PIPELINE_COMPONENTS, v1::GET_RUNNING_STATE,  v1::GET_PIPELINE,
        v1::GET_DATA_CONTENT,         v1::GET_SYSTEM_CATALOG, v1::DISCOVER_DEVICES};
    // The wait accepts more than six answers because others can arrive between two polls.
    // resize(6) then cuts the later ones, so with eight answers only the first six are compared.
    ASSERT_TRUE(module_.wait_for([](const auto& m) { return answer_types(m).size() >= 6; }))
        << testing::PrintToString(answer_types(module_.messages()));
    auto types = answer_types(module_.messages());
    types.resize(6);
    EXPECT_EQ(types, capabilities);
    // The component descriptions arrive through the events client.
    EXPECT_TRUE(module_.wait_for(
        [](const auto& m) {
            return has_event(m, v1::events::COMPONENT_PROPERTIES_LOADED, "keldo::cmp::msg::Clock_component");
        }));
    // No statistics while no pipeline runs.
    EXPECT_EQ(statistics(module_), 0u);

    // The pipeline is set through a separate control client, not through the GUI's controller. The
    // GUI can learn of it only from what the service tells it.
    const auto pipeline = (built_program("pipelines") / "clock_to_gate.kdp").string();
    const auto lines =
        client({"set_pipeline:1:" + pipeline, state_event(Pipeline_state::initialized, 20), "request:50:2"});
    EXPECT_TRUE(contains(lines[2], R"("errors": [])")) << lines[2];
    // The sleep below must start after the GUI has heard of the running pipeline. Otherwise part
    // of the 10.5 s would pass before statistics are due.
    ASSERT_TRUE(module_.wait_for([](const auto& m)
                                 { return has_event(m, v1::events::NEW_PIPELINE_STATE, "\"State\": 1"); }));
    // The running pipeline's statistics every 5 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(10500));
    // With a 5 s period, a window of 10.5 s holds ticks at about 5 s and 10 s, which gives two
    // answers. A third is allowed for a tick that falls near the start of the window, as with 0, 5
    // and 10 s.
    const auto running = statistics(module_);
    EXPECT_GE(running, 2u);
    EXPECT_LE(running, 3u);
    // A STOPPED answer to a module's GET_RUNNING_STATE ends them. The STOP
    // is answered before the pipeline has stopped (asynchronous stopping), so
    // the module asks once the stopped state is told.
    client({"request:53:3", state_event(Pipeline_state::stopped, 20)});
    // The request carries id 1, and the wait below looks for that id in the answer. An answer to a
    // running-state request with another id does not end the wait.
    module_.send(v1::GET_RUNNING_STATE, 1);
    // Type, id and state must all match in one message. A STOPPED state under another id, or an
    // answer with id 1 that reports another state, keeps the wait going.
    ASSERT_TRUE(module_.wait_for(
        [](const auto& m)
        {
            for (const auto& message : m)
                if (message.has_response() && message.response().type() == v1::GET_RUNNING_STATE &&
                    message.response().responseto() == 1 &&
                    message.response()
                            .GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse)
                            .state() == v1::GetRunningStateResponseMessage::RUNNINGSTATE_STOPPED)
                    return true;
            return false;
        }));
    // The total is taken after the STOPPED answer has arrived. The following 6 s are longer than
    // one 5 s period, so a timer still running would add at least one answer and break the
    // equality.
    const auto stopped = statistics(module_);
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    EXPECT_EQ(statistics(module_), stopped);

    // SIGTERM asks for an orderly end: the exit code must be 0 and the module must be told of the
    // shutdown.
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0);
    EXPECT_TRUE(module_.wait_for([](const auto& m) { return has_event(m, v1::events::SHUTTING_DOWN); }));
    // The reset may come a little after the shutdown event, hence the wait. The count starts at 0
    // and no disconnection was asked before, so 1 means that the shutdown alone caused the reset.
    EXPECT_TRUE(wait_until([&] { return resets_ == 1; }));
    EXPECT_FALSE(controller_.connected());
}

// SIGSTOP freezes the process without ending it. The kernel keeps its TCP connections open, so no
// closed socket reveals the loss and only missing answers can.
TEST_F(Client_connection, a_stopped_service_is_lost_after_two_unanswered_pings)
{
    auto service = start();
    controller_.connect_service(safe(cmp::make_discovered_system(control(), 3, "")));
    ASSERT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::CONNECTED); }));
    service->send(SIGSTOP);
    // The clock starts after the signal is sent, so the measured time covers the wait for the next
    // ping as well as the unanswered ones.
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::LOST); },
                                 std::chrono::seconds(35)));
    const auto after = std::chrono::steady_clock::now() - stopped;
    // The lower bound catches a link given up too early, the upper bound one given up too late.
    // The wait above allows 35 s, so a loss after 33 s is still seen and then fails the 32 s
    // bound.
    EXPECT_GE(after, std::chrono::seconds(10));
    EXPECT_LE(after, std::chrono::seconds(32));
    // The stopped service is killed with its process object.
    controller_.stop_connection();
}

// A control service played by python3-zmq and the schema classes: answers
// each request with an empty response of its type, GET_RUNNING_STATE with
// the given state, and prints "request <type>" for each.
constexpr const char* restarting_service = R"(import sys
sys.path.insert(0, sys.argv[1])
import zmq
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm
from keldo.pb.controlmessages.v1 import ServiceInstance_pb2 as si
control, state = sys.argv[2], int(sys.argv[3])
# Behind a forwarder the fake connects to its back end; its ping answers
# carry the instance id given.
connect = len(sys.argv) > 4 and sys.argv[4] == 'connect'
instance = sys.argv[5] if len(sys.argv) > 5 else ''
context = zmq.Context()
rep = context.socket(zmq.REP)
rep.setsockopt(zmq.LINGER, 0)
if connect:
    rep.connect(control)
else:
    rep.bind(control)
print('ready', flush=True)
while True:
    request = cm.MessageBase()
    request.ParseFromString(rep.recv())
    print('request', request.Request.Type, flush=True)
    answer = cm.MessageBase()
    answer.Response.ResponseTo = request.Request.Id
    answer.Response.Type = request.Request.Type
    if request.Request.Type == 57:
        running = answer.Response.Extensions[cm.GetRunningStateResponseMessage.GetRunningStateResponse]
        running.State = state
        running.RecordingState = 0
    if request.Request.Type == 58 and instance:
        answer.Response.Extensions[si.ServiceInstance.InstanceId] = instance
    rep.send(answer.SerializeToString())
)";

// A ZeroMQ forwarder: a ROUTER where the GUI connects, a DEALER where the
// services connect, and the messages handed across both ways.
constexpr const char* forwarder = R"(import sys
import zmq
context = zmq.Context()
front = context.socket(zmq.ROUTER)
front.bind(sys.argv[1])
back = context.socket(zmq.DEALER)
back.bind(sys.argv[2])
print('ready', flush=True)
zmq.proxy(front, back)
)";

// Looks only at messages from index `from` on, so a caller can take the message count as a mark
// and ignore what came before. With from = 12, messages 0 to 11 are skipped; with from equal to
// the size, the result is false.
bool answered_running_state(const std::vector<v1::MessageBase>& messages, std::size_t from,
                            v1::GetRunningStateResponseMessage::RunningState state)
{
    // The response and its type are checked before the extension is read. An answer of another
    // type would yield the extension's default state and could match by accident.
    for (std::size_t i = from; i < messages.size(); ++i)
        if (messages[i].has_response() && messages[i].response().type() == v1::GET_RUNNING_STATE &&
            messages[i]
                    .response()
                    .GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse)
                    .state() == state)
            return true;
    return false;
}

// The control service of restarting_service on one endpoint, each run in
// a folder of its own.
class Restarting_connection : public Client_connection
{
  protected:
    using Running_state = v1::GetRunningStateResponseMessage::RunningState;

    // A fake service bound at the endpoint, or, behind the forwarder,
    // connected to its back end with the instance id in its ping answers.
    std::unique_ptr<Service_process> fake(Running_state state, const std::string& instance = "")
    {
        // The generated Python message classes are passed to the script as its first argument,
        // which it puts on the import path.
        const auto& classes = shared_python_schema_classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT);
        EXPECT_TRUE(classes.ready());
        // The counter is raised before use, so the first run gets folder "1" and the second "2".
        // Two runs in one test never share a working folder.
        const auto folder = folder_.path() / std::to_string(++runs_);
        std::filesystem::create_directories(folder);
        // Under "python -c" argv[0] is "-c", so the script finds the classes in argv[1], the
        // endpoint in argv[2] and the state number in argv[3].
        std::vector<std::string> arguments{"-c", restarting_service, classes.path().string(), endpoint_,
                                           std::to_string(static_cast<int>(state))};
        // Behind a forwarder the list gains argv[4] "connect" and argv[5] the instance id, and the
        // endpoint becomes the back end. Without a forwarder the instance id is not passed on, and
        // an empty one leaves the InstanceId extension out of the ping answers.
        if (forwarder_)
            arguments = {"-c", restarting_service, classes.path().string(), back_end_,
                         std::to_string(static_cast<int>(state)), "connect", instance};
        // The script prints "ready" only after its bind or connect call, so the endpoint is set up
        // when this returns. The caller owns the process; releasing the pointer is how the tests
        // make the service go away.
        auto process = std::make_unique<Service_process>(KELDO_TEST_PYTHON, arguments, folder);
        EXPECT_TRUE(process->wait_for_output("ready")) << process->output();
        return process;
    }

    // From now on the GUI's endpoint is a forwarder's front end.
    void start_forwarder()
    {
        // Must run before fake(), which tests forwarder_ to choose between bind and connect. A
        // fake started earlier would already hold endpoint_, which the forwarder needs for its
        // front end.
        forwarder_ = std::make_unique<Service_process>(
            KELDO_TEST_PYTHON, std::vector<std::string>{"-c", forwarder, endpoint_, back_end_}, folder_.path());
        EXPECT_TRUE(forwarder_->wait_for_output("ready")) << forwarder_->output();
    }

    // Connects to a first run that has a running pipeline; returns once the
    // GUI has asked all it asks after connecting (the output catalog last).
    std::unique_ptr<Service_process> connect_running(const std::string& instance = "")
    {
        // The service is started before the GUI is told to connect, and it reports a running
        // pipeline so that a later answer without one can only stem from its successor.
        auto running = fake(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING, instance);
        controller_.connect_service(safe(cmp::make_discovered_system(endpoint_, 3, "")));
        EXPECT_TRUE(module_.wait_for(
            [](const auto& m)
            {
                // Waiting for the last of the opening requests keeps them out of later counts. If
                // this returned earlier, an opening request still under way could reach the
                // replacement service and be counted there.
                return answered_running_state(m, 0,
                                              v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING) &&
                       std::any_of(m.begin(), m.end(),
                                   [](const v1::MessageBase& message) {
                                       return message.has_response() &&
                                              message.response().type() == v1::GET_OUTPUT_CATALOG;
                                   });
            }))
            << running->output();
        return running;
    }

    // Whether, within the limit, the module gets a running state without a
    // pipeline among the messages after the first `before`.
    bool told_no_pipeline_after(std::size_t before, std::chrono::seconds limit)
    {
        // `before` is captured by reference, which is valid because wait_for blocks until the
        // predicate holds or the limit has passed.
        return module_.wait_for(
            [&](const auto& m) {
                return answered_running_state(m, before,
                                              v1::GetRunningStateResponseMessage::RUNNINGSTATE_NO_PIPELINE);
            },
            limit);
    }

    // A first run with a pipeline replaced by one without: the GUI asks the
    // new one its state, once, within the ping period.
    void expect_a_replaced_service_asked_within_the_ping_period(const std::string& first,
                                                                const std::string& second)
    {
        // Both ids may be empty, for a service that names no instance. They take effect only if
        // start_forwarder() has run.
        auto running = connect_running(first);
        // The mark is set before the first service ends, so no message of its successor can fall
        // below it.
        const std::size_t before = module_.messages().size();
        // The first process has to go before the second starts: without a forwarder both bind the
        // same endpoint, and two cannot hold one port.
        running.reset();
        auto restarted = fake(v1::GetRunningStateResponseMessage::RUNNINGSTATE_NO_PIPELINE, second);
        // The time is taken once the new service is ready, so the start of its Python process does
        // not count towards the ping period.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(told_no_pipeline_after(before, std::chrono::seconds(15))) << restarted->output();
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
        // ping_period is in seconds and is turned into milliseconds here. The extra 3000 ms leave
        // room for the request, its answer and a slow machine.
        EXPECT_LE(waited, static_cast<long>(sys::pimpl::Ping_client_node::ping_period * 1000) + 3000);
        // The output belongs to the new process alone, so requests to the first one are not
        // counted. The rest of each line is compared as a whole: "request 57" leaves "57", which
        // equals the number of GET_RUNNING_STATE.
        const auto requests = lines_after_prefix(restarted->output(), "request ");
        EXPECT_EQ(std::count(requests.begin(), requests.end(), std::to_string(v1::GET_RUNNING_STATE)), 1)
            << restarted->output();
        controller_.stop_connection();
    }

    // Both endpoints are chosen once per test and stay the same over all runs, so a restarted
    // service comes back where the GUI is still looking for it.
    const std::string endpoint_ = "tcp://127.0.0.1:" + std::to_string(free_loopback_port());
    const std::string back_end_ = "tcp://127.0.0.1:" + std::to_string(free_loopback_port());
    // Null means that the fake service is reached directly. fake() takes its choice of arguments
    // from this pointer.
    std::unique_ptr<Service_process> forwarder_;
    int runs_ = 0;
};

TEST_F(Restarting_connection,
       a_service_that_answers_again_after_a_loss_is_asked_its_components_and_state_anew)
{
    auto running = connect_running();
    // The service goes away; once the GUI has lost it, it comes back without a pipeline.
    running.reset();
    // The limit is above the 32 s allowed for noticing a loss. The restart must come after the
    // loss, or this would test a quick replacement instead.
    ASSERT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::LOST); },
                                 std::chrono::seconds(40)));
    // The mark is set after the loss, so the answers counted from here on belong to the second
    // run.
    const std::size_t before = module_.messages().size();
    auto restarted = fake(v1::GetRunningStateResponseMessage::RUNNINGSTATE_NO_PIPELINE);
    EXPECT_TRUE(told_no_pipeline_after(before, std::chrono::seconds(20))) << restarted->output();
    // An exact count of one needs time for a second request to show up. Without this pause a
    // repeated request could arrive just after the check and go unseen.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto requests = lines_after_prefix(restarted->output(), "request ");
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::to_string(v1::LIST_PIPELINE_COMPONENTS)), 1)
        << restarted->output();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::to_string(v1::GET_RUNNING_STATE)), 1)
        << restarted->output();
    controller_.stop_connection();
}

// Killed and started again by a supervisor within a second: long before
// the loss would be noticed, the new instance is asked its state.
TEST_F(Restarting_connection, a_service_restarted_at_once_is_asked_its_state_within_the_ping_period)
{
    // With no instance ids the ping answers of both runs look alike, so the change has to be
    // noticed from the broken link itself.
    expect_a_replaced_service_asked_within_the_ping_period("", "");
}

// Replaced behind a forwarder, the service's link to the GUI never breaks:
// the new instance is known by the instance id of its ping answers.
TEST_F(Restarting_connection, a_service_replaced_behind_a_forwarder_is_asked_its_state_within_the_ping_period)
{
    // The GUI's link ends at the forwarder's front end, which stays up while the services behind
    // it change. The two ids must differ, as they are what tells the second service from the
    // first.
    start_forwarder();
    expect_a_replaced_service_asked_within_the_ping_period("first", "second");
}

// Connects to a second service while the first still runs. The controller must keep the same layer
// object, give it the new system's guid and report the change in a fixed order of events.
TEST_F(Client_connection, a_second_system_reuses_the_client_layer)
{
    auto first = start();
    controller_.connect_service(safe(cmp::make_discovered_system(control(), 3, "first")));
    ASSERT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::CONNECTED); }));
    const auto layer = controller_.v2_client_layer();
    ASSERT_TRUE(layer);
    // The handler may run on another thread, so the events are guarded by a mutex. Both are
    // declared before the connection, which is destroyed first and so disconnects the handler
    // before they go.
    std::mutex mutex;
    std::vector<sys::Layer_event> events;
    // Scoped: the layer outlives this test body and reports its stop at tear-down.
    const boost::signals2::scoped_connection connection = layer->layer_signal().connect(
        [&](const auto&, sys::Layer_event event)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        });

    // The second service gets a folder of its own, declared first so that it outlives the service
    // using it.
    Temporary_folder second_folder;
    Controlled_service second_service(second_folder.path());
    auto second = second_service.start();
    // The number of states seen so far. The last of them is already CONNECTED, so only a longer
    // list can prove a new connection.
    const auto before = connection_states(module_.messages()).size();
    controller_.connect_service(safe(cmp::make_discovered_system(second_service.control(), 3, "second")));
    EXPECT_EQ(controller_.v2_client_layer(), layer);
    EXPECT_EQ(layer->system_guid(), "second");
    // Waits for four events and then compares the whole list, so a missing, extra or reordered
    // event that has arrived by then fails the test.
    EXPECT_TRUE(wait_until(
        [&]
        {
            const std::lock_guard<std::mutex> lock(mutex);
            return events.size() >= 4;
        }));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(events,
                  (std::vector<sys::Layer_event>{sys::Layer_event::Stopped, sys::Layer_event::System_changed,
                                                 sys::Layer_event::Reset, sys::Layer_event::Started}));
    }
    // The second service answers: connected again.
    EXPECT_TRUE(module_.wait_for(
        [&](const auto& m)
        {
            const auto states = connection_states(m);
            // Both conditions are needed: back() alone would be true at once from the first
            // connection, and the size alone would accept a mere CONNECTING.
            return states.size() > before && states.back() == Connection::CONNECTED;
        }));
    controller_.stop_connection();
    // The list holds plain pointers for the loop only; first and second keep ownership. The first
    // service must still be running here, since switching systems ends the link and not the
    // process.
    for (auto* service : {first.get(), second.get()})
    {
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0);
    }
}

// A connection asked right after a disconnection, before that has run: the
// disconnection ran first and ended the old connection, not the new one.
TEST_F(Client_connection, a_connection_asked_right_after_a_disconnection_stays_up)
{
    // One service and one record serve all three rounds, so each round disconnects from and
    // reconnects to the same system.
    auto service = start();
    const auto system = cmp::make_discovered_system(control(), 3, "remote-guid");
    controller_.connect_service(safe(system));
    ASSERT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::CONNECTED); }));
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        // resets_ keeps growing over the rounds, so each round works with the difference to its
        // own starting value.
        const int resets = resets_;
        std::atomic<int> before{0};
        std::atomic<int> after{0};
        const auto states = connection_states(module_.messages()).size();
        // Neither call is waited for in between, which makes the two requests overlap. The first
        // callback notes how many resets have happened by the time the connection is about to
        // start: 1 if the disconnection has run, 0 if it is still pending.
        controller_.disconnect_service();
        controller_.connect_service_later(
            safe(system), [&] { before = resets_ - resets; }, [&] { ++after; });
        // `before` is read only once the second callback has run, so its value is final by then.
        ASSERT_TRUE(wait_until([&] { return after == 1; }));
        EXPECT_EQ(before, 1) << "the disconnection had not run before the connection";
        EXPECT_TRUE(module_.wait_for(
            [&](const auto& m)
            {
                const auto now = connection_states(m);
                return now.size() > states && now.back() == Connection::CONNECTED;
            }));
        // And stays up.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // In round two, for example, resets is 1 and must now be 2. A value of 3 would mean that a
        // late disconnection had hit the new connection as well.
        EXPECT_EQ(resets_, resets + 1);
        EXPECT_TRUE(controller_.connected());
        EXPECT_EQ(connection_states(module_.messages()).back(), Connection::CONNECTED);
    }
    controller_.stop_connection();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0);
}

sys::Discovered_system serial_system(const std::string& port)
{
    sys::Discovered_system system;
    system.set_system(sys::Discovered_system::SystemV2);
    system.set_hostname("localhost");
    auto* control = system.add_services();
    control->set_urn("keldo:service/control");
    control->set_url("com://" + port);
    control->set_protocol(v1::Service::P_SERIAL);
    return system;
}

TEST_F(Client_connection, reaches_the_serial_control_service_over_a_pty_pair)
{
    // The pair acts as a serial cable: the service opens end b and the GUI end a. It is declared
    // before the service so that it is still there when the process object is destroyed.
    Pty_pair pty(folder_.path());
    auto service = start({"--v2-com-service", pty.b()});
    controller_.connect_service(safe(serial_system(pty.a())));
    EXPECT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::CONNECTED); }))
        << service->output();
    // The connected state alone would show little more than answered pings. A listed set of
    // components shows that ordinary requests also cross the line.
    EXPECT_TRUE(module_.wait_for(
        [](const auto& m)
        {
            const auto types = answer_types(m);
            return std::find(types.begin(), types.end(), v1::LIST_PIPELINE_COMPONENTS) != types.end();
        }));
    controller_.stop_connection();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0);
}

// Answers every request on the serial line with a response of its type; the
// first one only after five seconds.
const char* const late_serial_peer = R"(import sys, time, serial
sys.path.insert(0, sys.argv[1])
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm
from keldo.pb.controlmessages.v1 import ServiceInstance_pb2 as si
table = []
for i in range(256):
    fcs = i
    for _ in range(8):
        fcs = (fcs >> 1) ^ 0x8408 if fcs & 1 else fcs >> 1
    table.append(fcs)
def fcs16(data):
    fcs = 0xffff
    for b in data:
        fcs = (fcs >> 8) ^ table[(fcs ^ b) & 0xff]
    return fcs
def frame(payload):
    body = bytes([0, 0x10]) + payload
    fcs = fcs16(body) ^ 0xffff
    body += bytes([fcs & 0xff, fcs >> 8])
    out = bytearray([0x7e])
    for b in body:
        if b in (0x7e, 0x7d):
            out += bytes([0x7d, b ^ 0x20])
        else:
            out.append(b)
    out.append(0x7e)
    return bytes(out)
port = serial.Serial(sys.argv[2], 115200, timeout=0.1)
print('ready', flush=True)
buffer = bytearray()
answered = 0
while True:
    buffer += port.read(4096)
    while True:
        start = buffer.find(0x7e)
        if start < 0:
            buffer.clear()
            break
        end = buffer.find(0x7e, start + 1)
        if end < 0:
            del buffer[:start]
            break
        raw = bytes(buffer[start + 1:end])
        del buffer[:end]
        if not raw:
            continue
        data = bytearray()
        escape = False
        for b in raw:
            if escape:
                data.append(b ^ 0x20)
                escape = False
            elif b == 0x7d:
                escape = True
            else:
                data.append(b)
        request = cm.MessageBase()
        request.ParseFromString(bytes(data[2:-2]))
        answer = cm.MessageBase()
        answer.CopyFrom(request)
        answer.Response.ResponseTo = request.Request.Id
        answer.Response.Type = request.Request.Type
        print('request', request.Request.Type, request.Request.Id, flush=True)
        if answered == 0:
            time.sleep(5)
        answered += 1
        port.write(frame(answer.SerializeToString()))
)";

// The peer holds its first answer back for five seconds, longer than the GUI waits. The answer
// then arrives while a later request is open and must not be matched to it.
TEST_F(Client_connection, a_serial_answer_that_comes_too_late_is_not_taken_for_the_next_request)
{
    // Created before the connection so that the warning about the missing response is captured.
    Captured_log log;
    Pty_pair pty(folder_.path());
    Service_process peer(KELDO_TEST_PYTHON, {"-c", late_serial_peer, classes().path().string(), pty.b()},
                         folder_.path());
    ASSERT_TRUE(peer.wait_for_output("ready"));
    const auto connecting = std::chrono::steady_clock::now();
    controller_.connect_service(safe(serial_system(pty.a())));
    ASSERT_TRUE(wait_until([&] { return log.contains("No response"); }, std::chrono::seconds(10)));
    // The GUI must not give up before about 4 s; 3900 ms leaves a little tolerance. With the peer
    // answering after 5 s, the first answer misses that limit by roughly one second.
    EXPECT_GE(std::chrono::steady_clock::now() - connecting, std::chrono::milliseconds(3900));
    // The peer delays only its first answer, so the connection must still come up from later pings
    // once the first has failed.
    ASSERT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::CONNECTED); }))
        << peer.output();
    // A late answer carries ResponseTo 1, the id of the request given up. If it were passed on, it
    // would show up here as a PING response to 1.
    for (const auto& message : module_.messages())
    {
        if (message.has_response() && message.response().type() == v1::PING)
        {
            EXPECT_NE(message.response().responseto(), 1) << "the late answer to ping 1";
        }
    }
    controller_.stop_connection();
}

// The record that the service announces: a DISCOVER_SYSTEMS datagram to its
// loopback discovery endpoint, answered on a PULL socket of the test. The
// datagram is sent again each second until an answer comes (a service still
// starting has no discovery socket yet), for up to 30 s.
sys::Discovered_system announced_system(unsigned short discovery_port)
{
    // The answer comes back over ZeroMQ and not over UDP, so the test opens its own PULL socket
    // first and then names that address in the datagram.
    const int pull_port = free_loopback_port();
    zmq::context_t context;
    zmq::socket_t pull(context, ZMQ_PULL);
    // The timeout paces the loop: each unanswered recv takes 1000 ms, so 30 attempts make up the
    // 30 s without a separate sleep.
    pull.set(zmq::sockopt::rcvtimeo, 1000);
    pull.bind("tcp://127.0.0.1:" + std::to_string(pull_port));
    v1::Service service;
    service.set_url("tcp://127.0.0.1:" + std::to_string(pull_port));
    service.set_protocol(v1::Service::P_ZMQ_PULL);
    // The request travels as JSON text, while the answer below is parsed as a binary protobuf
    // message.
    const auto text = ext::jsn::message_to_json(net::discover::Discoverer(2, {service}).announcement());
    boost::asio::io_context io;
    // The socket is opened for IPv4 but not bound; the system picks its source port at the first
    // send. The answer does not depend on that port.
    boost::asio::ip::udp::socket udp(io, boost::asio::ip::udp::v4());
    zmq::message_t frame;
    sys::Discovered_system system;
    bool answered = false;
    for (int attempt = 0; attempt < 30 && !answered; ++attempt)
    {
        udp.send_to(boost::asio::buffer(text), {boost::asio::ip::address_v4::loopback(), discovery_port});
        // recv yields an empty result on timeout, so answered stays false and the loop sends
        // again.
        answered = pull.recv(frame).has_value();
    }
    if (answered)
    {
        v1::MessageBase answer;
        // The sizes are checked before the first element of each list is taken, since index 0 of
        // an empty repeated field is invalid. If a check fails or no answer came, the returned
        // record is empty, which callers notice by its missing hardware id.
        if (answer.ParseFromArray(frame.data(), static_cast<int>(frame.size())) && answer.events_size() > 0 &&
            answer.events(0).discoveredsystemevent().systems_size() > 0)
            system = answer.events(0).discoveredsystemevent().systems(0);
    }
    return system;
}

// Adds CURVE to the fixture: the service holds the secret key, while each test decides whether the
// GUI gets the public key and starts the service itself.
class Curve_connection : public Client_connection
{
  protected:
    void SetUp() override
    {
        Client_connection::SetUp();
        const auto info = util::app::Application_info::instance();
        // Each test gets a fresh pair. The secret half goes into the service's data folder, under
        // the identifier of this machine, and must be there before the service starts. The public
        // half is only kept in memory, for a test to write where the GUI looks.
        const auto pair = ext::zmq::generate_curve_key_pair();
        public_key_ = pair.public_key;
        ext::zmq::write_curve_key_file(folder_.path() / "appdata" / "Keldo Works" / "keldo_system_service" /
                                           "user_data" / "machines" / util::app::this_machine_identifier() /
                                           "keys" / "curve.priv",
                                       pair.secret_key);
        // The port is fixed before the service starts, because the service listens on it and
        // announced_system() has to send to the same one.
        discovery_port_ = free_loopback_udp_port();
    }

    std::unique_ptr<Service_process> start_curve_service()
    {
        return start({"--v2-ser-net-curve", "on", "--v2-discovery", "on", "--v2-discovery-endpoint",
                      "udp://127.0.0.1:" + std::to_string(discovery_port_)});
    }

    // The GUI's machines folder (this test's user data).
    std::filesystem::path machines() const
    {
        return util::app::Application_info::instance()->user_data_directory() / "machines";
    }

    // Declared before appdata_, whose initial value is built from this folder's path. In tear-down
    // the variable's object is destroyed first, and the folder after it.
    Temporary_folder gui_folder_;
    Environment_variable appdata_{"APPDATA", (gui_folder_.path() / "appdata").string()};
    std::string public_key_;
    unsigned short discovery_port_ = 0;
};

TEST_F(Curve_connection, connects_with_the_key_of_the_announced_hardware_id_and_gets_its_events)
{
    auto service = start_curve_service();
    const auto system = announced_system(discovery_port_);
    // The hardware id names the folder for the key, so without it the path below would lose a
    // level. This also stops the test if the service never answered the discovery.
    ASSERT_TRUE(system.has_hardware_id()) << service->output();
    // The key file must be in place before connect_service(), as the link is opened with the key
    // found at that moment.
    ext::zmq::write_curve_key_file(machines() / system.hardware_id() / "keys" / "curve.pub", public_key_);
    controller_.connect_service(safe(system));
    EXPECT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::CONNECTED); }))
        << service->output();
    // Events reach the GUI through a client separate from the control link, so this shows that the
    // events link works with CURVE too.
    EXPECT_TRUE(module_.wait_for(
        [](const auto& m) {
            return has_event(m, v1::events::COMPONENT_PROPERTIES_LOADED, "keldo::cmp::msg::Clock_component");
        }));
    controller_.stop_connection();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0);
}

TEST_F(Curve_connection, without_the_key_file_warns_and_the_service_refuses_the_plain_link)
{
    // The capture starts before the connection, since the warning is given while the link is being
    // opened.
    Captured_log log(keldo::log::Severity::Warning);
    auto service = start_curve_service();
    const auto system = announced_system(discovery_port_);
    ASSERT_TRUE(system.has_hardware_id()) << service->output();
    const auto key = machines() / system.hardware_id() / "keys" / "curve.pub";
    // Only the folder is created and the key file is left out. The machine is thus found by its
    // id, and the missing file is the one thing that differs from a complete setup.
    std::filesystem::create_directories(key.parent_path());
    controller_.connect_service(safe(system));
    EXPECT_TRUE(wait_until(
        [&]
        {
            return log.contains("CURVE is required by '" + system.hostname() + "', but its key file " +
                                key.string() + " does not exist: the link opens without CURVE.");
        }));
    // CONNECTING proves that an attempt was made. Without it, the missing CONNECTED below would
    // also hold if nothing had been tried.
    EXPECT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::CONNECTING); }));
    // The absence of a connection can only be shown by waiting. The service itself is healthy, as
    // its SIGTERM exit code of 0 confirms further down.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_FALSE(has_state(module_.messages(), Connection::CONNECTED));
    controller_.stop_connection();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0);
}

TEST_F(Curve_connection, two_matching_machine_folders_open_no_link_and_the_gui_goes_on)
{
    const int port = free_loopback_port_pair();
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(port);
    Python_fake_service fake(KELDO_TEST_PYTHON, endpoint, port);
    // The record is made by hand, and "curve" is added to its first service so that the GUI has to
    // look for a key by hardware id.
    auto system = cmp::make_discovered_system(endpoint, 3, "fake");
    system.mutable_services(0)->add_security("curve");
    const std::string id = "0a1b2c3d-0000-4000-8000-123456789abc";
    system.set_hardware_id(id);
    // The two folder names differ only in the case of their letters, and the log is expected to
    // report two matches, so ids are compared without regard to case. This needs a case-sensitive
    // file system; elsewhere both calls would name one folder.
    std::filesystem::create_directories(machines() / id);
    std::filesystem::create_directories(machines() / "0A1B2C3D-0000-4000-8000-123456789ABC");

    Captured_log log(keldo::log::Severity::Warning);
    controller_.connect_service(safe(system));
    // The checks that follow include things that must not happen, so the controller gets time to
    // try before they are made.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_TRUE(log.mentions("Security error, Keldo System V2 is terminated."))
        << testing::PrintToString(log.messages());
    EXPECT_TRUE(log.mentions("Matching ids: 2")) << testing::PrintToString(log.messages());
    // No request at the fake service means that the link was never opened, not even without CURVE
    // as in the case of the missing key file.
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_FALSE(has_state(module_.messages(), Connection::CONNECTED));
    // Reaching this call also shows that the security error ended only the connection attempt and
    // not the process that runs the GUI's controller.
    controller_.stop_connection();
}

} // namespace
} // namespace keldo::test
