// The service program end to end: the real keldo_system_service on a free
// loopback port, driven by the independent Python client.
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include "support/component/fixture_extension/extension_folders.h"
#include "support/data/hex_text.h"
#include "support/peers/free_port.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <csignal>
#include <fstream>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

// The EventType value that a command names.
constexpr int component_properties_loaded = 58;

// The set, start-up and persist tests share this pipeline file, and the persist test also reads it
// back as the expected content.
fs::path example_pipeline()
{
    return built_program("pipelines") / "clock_to_gate.kdp";
}

// The tests search the client's lines as plain text and do not parse them. An expected fragment
// such as "response_to": 7, "type": 58 thus depends on the order of the keys and on the blanks
// that the client prints.
class Control_protocol : public Controlled_service_test
{
  protected:
    Control_protocol()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }
};

TEST_F(Control_protocol, ping_and_the_component_list_with_its_description_events)
{
    auto service = start();
    // The order matters: request 8 must be the first component list asked of this fresh service,
    // and request 9 must come after the events have been collected. The 58 in the answer to the
    // ping is a request type, while the 58 in the events command is an event type; the two
    // numberings are separate.
    const auto lines =
        client({"ping:7", "request:55:8", "events:" + std::to_string(component_properties_loaded) + ":3",
                "request:55:9"});
    EXPECT_TRUE(contains(lines[0], R"("response_to": 7, "type": 58, "errors": [])")) << lines[0];
    // The first list is empty and starts one event per component, the last one done.
    EXPECT_TRUE(contains(lines[1], R"("response_to": 8, "type": 55)")) << lines[1];
    // An empty list does not appear in the JSON at all, so the test looks for the missing name and
    // not for an empty array.
    EXPECT_FALSE(contains(lines[1], "PipelineComponentPlugins")) << lines[1];
    EXPECT_TRUE(contains(lines[2], R"("Name": "keldo::cmp::msg::Clock_component")")) << lines[2];
    EXPECT_TRUE(contains(lines[2], R"("Done": true)")) << lines[2];
    // The count must not be zero, so at least one description event has to arrive.
    EXPECT_FALSE(contains(lines[2], R"("count": 0)")) << lines[2];
    // The second holds them all.
    EXPECT_TRUE(contains(lines[3], "PipelineComponentPlugins")) << lines[3];
    EXPECT_TRUE(contains(lines[3], R"("Name": "keldo::cmp::msg::Gate_component")")) << lines[3];

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Control_protocol, set_start_state_and_stop_of_a_pipeline_with_its_state_events)
{
    auto service = start();
    const auto lines =
        client({"set_pipeline:1:" + example_pipeline().string(), state_event(Pipeline_state::initialized, 10),
                "request:50:2", state_event(Pipeline_state::running, 10), "request:57:3", "request:53:4",
                state_event(Pipeline_state::stopped, 10), "request:57:5"});
    EXPECT_TRUE(contains(lines[0], R"("response_to": 1, "type": 51, "errors": [])")) << lines[0];
    EXPECT_TRUE(contains(lines[1], R"("found": true)")) << lines[1];
    EXPECT_TRUE(contains(lines[2], R"("response_to": 2, "type": 50, "errors": [])")) << lines[2];
    EXPECT_TRUE(contains(lines[3], R"("found": true)")) << lines[3];
    EXPECT_TRUE(contains(lines[4], R"("State": "RUNNINGSTATE_RUNNING")")) << lines[4];
    EXPECT_TRUE(contains(lines[5], R"("response_to": 4, "type": 53)")) << lines[5];
    EXPECT_TRUE(contains(lines[6], R"("found": true)")) << lines[6];
    EXPECT_TRUE(contains(lines[7], R"("State": "RUNNINGSTATE_STOPPED")")) << lines[7];

    // This test stops the service with SIGINT, where the others use SIGTERM; both must lead to
    // exit status 0.
    service->send(SIGINT);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Control_protocol, a_garbage_frame_is_answered_and_the_next_ping_too)
{
    auto service = start();
    // The raw command takes the bytes of a frame as hex text. The ping comes last to show that the
    // bad frames before it did not stop the service from answering.
    const auto lines = client({"raw:0a03ffffff", "raw:0a00", "ping:11"});
    EXPECT_TRUE(contains(lines[0], R"("has_response": true)")) << lines[0];
    // The answer has to report an error: an empty error list would mean that the frame was taken
    // for a valid request.
    EXPECT_FALSE(contains(lines[0], R"("errors": [])")) << lines[0];
    // A request without its required fields is no request either.
    EXPECT_TRUE(contains(lines[1], R"("has_response": true)")) << lines[1];
    EXPECT_FALSE(contains(lines[1], R"("errors": [])")) << lines[1];
    EXPECT_TRUE(contains(lines[2], R"("response_to": 11, "type": 58, "errors": [])")) << lines[2];
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Control_protocol, a_frame_that_awaits_no_answer_comes_back_at_once_as_it_was_sent)
{
    namespace v1 = pb::controlmessages::v1;
    v1::MessageBase response_only;
    response_only.mutable_response()->set_responseto(5);
    response_only.mutable_response()->set_type(v1::PING);
    v1::MessageBase events_only;
    events_only.add_events()->set_type(v1::events::SYSTEM_STARTED);
    // This frame holds a request and its response together. The response marks it as already
    // answered, so it must come back unchanged and must not be handled as a new ping.
    v1::MessageBase answered;
    answered.mutable_request()->set_id(6);
    answered.mutable_request()->set_type(v1::PING);
    answered.mutable_response()->set_responseto(6);
    answered.mutable_response()->set_type(v1::PING);
    const std::vector<std::string> frames = {"", hex_text(response_only.SerializeAsString()),
                                             hex_text(events_only.SerializeAsString()),
                                             hex_text(answered.SerializeAsString())};
    auto service = start();
    std::vector<std::string> commands;
    for (const auto& frame : frames)
        commands.push_back("raw:" + frame);
    commands.push_back("ping:7");
    const auto lines = client(commands);
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        EXPECT_TRUE(contains(lines[i], R"("echoed": true)")) << lines[i];
        // The control socket's wait for an answer is 5 s.
        EXPECT_TRUE(contains(lines[i], R"("seconds": 0.)")) << lines[i];
    }
    EXPECT_TRUE(contains(lines[4], R"("response_to": 7, "type": 58, "errors": [])")) << lines[4];
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Control_protocol, eight_concurrent_clients_get_all_their_thousand_pings_answered)
{
    auto service = start();
    // Eight clients with 1000 pings each make the 8000 answers expected below, and none of them
    // may be wrong.
    const auto lines = client({"flood:8:1000"});
    EXPECT_TRUE(contains(lines[0], R"("answered": 8000, "wrong": 0)")) << lines[0];
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Control_protocol, the_start_up_pipeline_is_set_and_started_after_the_delay)
{
    // The delay of two seconds is given as hours, minutes and seconds, and the log must repeat it
    // in the same form.
    auto service = start({"--v2-pipeline", example_pipeline().string(), "--v2-start-pipeline",
                          "--v2-start-pipeline-delay", "00:00:02"});
    const auto lines = client({state_event(Pipeline_state::running, 20), "request:57:1"});
    EXPECT_TRUE(contains(lines[0], R"("found": true)")) << lines[0] << service->output();
    EXPECT_TRUE(contains(lines[1], R"("State": "RUNNINGSTATE_RUNNING")")) << lines[1];
    // The output is copied once, so that the three positions refer to the same text and can be
    // compared.
    const std::string output = service->output();
    const auto set = output.find("Scheduler engine: Pipeline set.");
    const auto waiting = output.find("Waiting for 00:00:02 before starting pipeline...");
    const auto started = output.find("Scheduler engine: Pipeline started.");
    // A text that is not found gives npos, the largest position, which would let a comparison such
    // as set before waiting pass. All three must be found before their order means anything.
    ASSERT_NE(set, std::string::npos) << output;
    ASSERT_NE(waiting, std::string::npos) << output;
    ASSERT_NE(started, std::string::npos) << output;
    EXPECT_LT(set, waiting);
    EXPECT_LT(waiting, started);
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Control_protocol, a_persisted_pipeline_is_the_next_start_up_pipeline)
{
    const auto file = folder_.path() / "persisted.kdp";
    {
        // The file does not exist yet at this first start. The block ends this service before the
        // file is read and before the second service starts.
        auto service = start({"--v2-pipeline", file.string()});
        const auto lines = client({"persist:1:" + example_pipeline().string()});
        EXPECT_TRUE(contains(lines[0], R"("response_to": 1, "type": 87, "errors": [])")) << lines[0];
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0);
    }
    const auto written = pb::controlmessages::read_pipeline_file(file);
    const auto example = pb::controlmessages::read_pipeline_file(example_pipeline());
    ASSERT_TRUE(written && example);
    // The parsed messages are serialised again and compared, so the test depends on the pipeline
    // and not on how the file is laid out.
    EXPECT_EQ(written->SerializeAsString(), example->SerializeAsString());
    // Without --v2-start-pipeline the persisted pipeline is only expected to be set, so the test
    // waits for that log line and not for a start.
    auto service = start({"--v2-pipeline", file.string()});
    EXPECT_TRUE(service->wait_for_output("Scheduler engine: Pipeline set.")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0);
}

TEST_F(Control_protocol, components_are_loaded_only_from_inside_the_search_paths)
{
    const auto plugins = folder_.path() / "plugins";
    fs::create_directories(plugins / "more");
    auto service = start({"--v2-cmp-search-path", plugins.string()});
    // The folder below the search path is accepted although it holds no plugin. The second path
    // begins with the text of the search path but leads to its parent, so comparing the beginning
    // of the text would not be enough. The third command passes two paths with a comma between
    // them, and the one outside is refused by name although the other is the search path itself.
    const auto lines = client({"load:1:" + (plugins / "more").string(), "load:2:" + (plugins / "..").string(),
                               "load:3:/tmp," + plugins.string()});
    EXPECT_TRUE(contains(lines[0], R"("response_to": 1, "type": 81, "errors": [])")) << lines[0];
    EXPECT_TRUE(contains(lines[1], "is not inside a component search path")) << lines[1];
    EXPECT_TRUE(contains(lines[2], "'/tmp' is not inside a component search path")) << lines[2];
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0);
}

TEST_F(Control_protocol, reloading_components_keeps_serving_while_a_plugin_discoverer_is_in_use)
{
    // The echo plugin offers a discoverer; the device discovery holds it
    // when the plugins are loaded anew, and frees it after its library's
    // registry has gone.
    const auto plugins = folder_.path() / "plugins";
    fs::create_directories(plugins / "empty");
    // The plugin is copied into a folder of the test, which lies on the search path together with
    // an empty folder. Loading from the empty folder and later from the full one takes the plugin
    // away and brings it back.
    fs::copy_file(fs::path(KELDO_TEST_FIXTURE_PLUGIN_DIR) / "keldo_cmp_plg_test_echo.so",
                  plugins / "keldo_cmp_plg_test_echo.so");
    auto service = start({"--v2-cmp-search-path", plugins.string()});
    // The ids run from 1 to 7 in step with the commands, so the loop below can expect index plus
    // one. Each discovery request is directly followed by a load, which is the overlap the test
    // wants.
    const auto lines = client({"request:54:1", "load:2:", "ping:3", "load:4:" + (plugins / "empty").string(),
                               "request:54:5", "load:6:" + plugins.string(), "ping:7"});
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(contains(lines[i], "\"response_to\": " + std::to_string(i + 1) + ",")) << lines[i];
    EXPECT_TRUE(contains(lines[1], R"("type": 81, "errors": [])")) << lines[1];
    EXPECT_TRUE(contains(lines[3], R"("type": 81, "errors": [])")) << lines[3];
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

// A LOAD_COMPONENTS without paths starts a discovery sweep, in which the
// GStreamer extension's discoverer loads GStreamer's plugins; a
// LOAD_COMPONENTS of the plugin folder right after it loads a plugin whose
// libraries' constructors take GLib's module lock. The two loads never
// interleave, so neither waits for the other for good.
TEST_F(Control_protocol, a_sweep_and_a_plugin_load_at_once_leave_every_request_answered)
{
    const auto plugins = folder_.path() / "plugins";
    fs::create_directories(plugins);
    for (const char* plugin : {"keldo_cmp_plg_network_nice.so", "keldo_cmp_plg_gst_element.so"})
        fs::copy_file(built_program("keldo_plugins") / plugin, plugins / plugin);
    auto service =
        start({"--v2-cmp-search-path", plugins.string(), "--extensions-path", KELDO_TEST_GST_EXTENSION_DIR});
    // This test sends its requests from its own process, one after the other, and not through the
    // Python client.
    Control_requests requests(control(), 20000);
    namespace v1 = pb::controlmessages::v1;
    const auto load = [&](const std::vector<std::string>& paths)
    {
        return requests.request(v1::LOAD_COMPONENTS,
                                [&](v1::RequestBase& request)
                                {
                                    // MutableExtension creates the body even if the loop adds
                                    // nothing, so a load without paths is still a complete request
                                    // with an empty list.
                                    auto* body = request.MutableExtension(
                                        v1::LoadComponentsRequestMessage::LoadComponentsRequest);
                                    for (const auto& path : paths)
                                        body->add_paths(path);
                                });
    };
    // Whether the sweep and the plugin load meet depends on timing, so the pair is repeated 20
    // times, which makes 40 loads. If one stays unanswered, its label tells which of the two it
    // was and in which round.
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(load({}).has_response()) << "L0 " << i << "\n" << service->output();
        ASSERT_TRUE(load({plugins.string()}).has_response()) << "LP " << i << "\n" << service->output();
    }
    EXPECT_TRUE(requests.request(v1::PING).has_response());
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Control_protocol, a_discoverer_still_running_when_the_service_stops_ends_nothing_badly)
{
    // The discovery gives up on the extension's discoverer after its 30 s,
    // and the service stops while that discoverer still runs the
    // extension's code for another 15 s. The sweep's idle workers are let go
    // at once; the one in the look goes when the look ends, and if that
    // worker is the main thread the stop ends only then.
    const auto extensions = folder_.path() / "extensions";
    // The discoverer that outlasts the wait comes from a fixture extension, which is placed in a
    // folder of its own and switched on by its settings.
    keldo::test::add_library(extensions / "fixture", "fixture");
    keldo::test::write_settings(extensions / "fixture", R"({"enabled": true})");
    ::setenv("KELDO_TEST_FIXTURE_DISCOVERY_SECONDS", "45", 1);
    // The service inherits the variable when it is started, so it has to be set before this line.
    // It is removed right after, so that services started later from this process do not get it.
    auto service = start({"--extensions-path", extensions.string()});
    ::unsetenv("KELDO_TEST_FIXTURE_DISCOVERY_SECONDS");
    const auto lines = client({"request:54:1"});
    EXPECT_TRUE(contains(lines[0], "\"response_to\": 1,")) << lines[0];
    // The wait of 60 s leaves room for the 30 s after which the discovery gives up. Only this log
    // line shows that the discoverer is still running when the signal is sent.
    ASSERT_TRUE(service->wait_for_output("Device discovery: gave up waiting for 1 discoverer tasks.",
                                         std::chrono::seconds(60)))
        << service->output();
    service->send(SIGTERM);
    // Of the 45 s about 15 remain when the service is told to stop, so 30 s are enough even if the
    // stop has to wait for the discoverer.
    EXPECT_EQ(service->wait_for_exit(std::chrono::seconds(30)), 0) << service->output();
}

TEST_F(Control_protocol, a_control_endpoint_out_of_range_or_not_bindable_ends_the_service_with_status_1)
{
    // A listener of the test holds this port.
    zmq::context_t context;
    // The context is declared first and so destroyed last, as ZeroMQ waits in the destructor of a
    // context until its sockets are closed. The linger of 0 keeps unsent messages from delaying
    // that.
    zmq::socket_t holder(context, zmq::socket_type::rep);
    holder.set(zmq::sockopt::linger, 0);
    const std::string taken = "tcp://127.0.0.1:" + std::to_string(free_loopback_port());
    holder.bind(taken);
    // The first two endpoints lie just outside the allowed range at either end and fail while the
    // options are parsed; the last two are well formed and fail at the bind. The last text stops
    // after the colon, as the reason that the system gives is left open.
    struct Case
    {
        std::string endpoint;
        std::string text;
    } cases[] = {
        {"tcp://*:99999", "Error parsing program options: keldo::util: Port must be a number from 1 to 65535 "
                          "\"tcp://*:99999\"."},
        {"tcp://*:0",
         "Error parsing program options: keldo::util: Port must be a number from 1 to 65535 \"tcp://*:0\"."},
        {taken, "Cannot bind the control endpoint '" + taken + "': Address already in use"},
        // A documentation address that no interface of this machine carries.
        {"tcp://192.0.2.1:5000", "Cannot bind the control endpoint 'tcp://192.0.2.1:5000': "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.endpoint);
        Service_process service(
            built_program("keldo_system_service"),
            {"--log-to-stdout", "Info", "--v2-ser-net-url", c.endpoint, "--v2-discovery", "off"},
            folder_.path(), {{"APPDATA", (folder_.path() / "appdata").string()}});
        // No signal is sent here: the program has to end by itself, and with status 1.
        EXPECT_EQ(service.wait_for_exit(), 1);
        EXPECT_TRUE(contains(service.output(), c.text)) << service.output();
        EXPECT_FALSE(contains(service.output(), "System_v2_layer: Running.")) << service.output();
    }
}

TEST_F(Control_protocol, a_curve_key_that_cannot_be_used_ends_the_service_with_the_security_error)
{
    const auto pair = ext::zmq::generate_curve_key_pair();
    const auto key = folder_.path() / "curve.priv";
    std::ofstream(key) << pair.secret_key << "\n";
    // The cases are a file that holds only the secret key of a fresh pair, a path that does not
    // exist, and the word "on".
    struct Case
    {
        std::string option;
        std::string text;
    } cases[] = {
        {key.string(), "The service network curve key is invalid."},
        {(folder_.path() / "missing.priv").string(), "The service network curve path could not be found."},
        {"on", "Matching ids: 0"}};
    for (const auto& c : cases)
    {
        // Each run gets a free port, so that a failure comes from the curve option and not from
        // the endpoint. Logging to standard output is not requested, yet the error must appear in
        // the output.
        Service_process service(built_program("keldo_system_service"),
                                {"--v2-ser-net-url",
                                 "tcp://127.0.0.1:" + std::to_string(free_loopback_port()),
                                 "--v2-ser-net-curve", c.option, "--v2-discovery", "off"},
                                folder_.path(), {{"APPDATA", (folder_.path() / "appdata").string()}});
        EXPECT_EQ(service.wait_for_exit(), 1) << c.option;
        EXPECT_TRUE(contains(service.output(), "Security error, Keldo System V2 is terminated."))
            << service.output();
        // The first message is the same in all cases; this text tells them apart.
        EXPECT_TRUE(contains(service.output(), c.text)) << service.output();
    }
}

} // namespace
} // namespace keldo::test
