// The presentation control node "keldo::prs::control" end to end: RPC
// requests of an independent Python client (python3-zmq) through the GUI's
// own System V2 server into the presentation layer, and the clock's ticks
// back as PROPERTY_CHANGED events on that server's events socket.
#include "smg_fixture.h"

#include "keldo/app/host_singletons.h"
#include "keldo/cmp/system_services.h"
#include "keldo/lyr/msg/system_v2/system_v2_layer.h"
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/presentation_options.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/app/singleton_holder.h"

#include "support/command_output.h"
#include "support/data/recording_files.h"
#include "support/data/written_recording.h"
#include "support/environment_variable.h"
#include "support/service/controlled_service.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace sys = lyr::msg::sys;
using app::mwb::smg::Discovered_system_safe;
using app::mwb::smg::Services_controller_impl;
using json = nlohmann::json;

// Prints "changed <sender> <key>=<value> ..." for every PROPERTY_CHANGED event.
constexpr const char* event_listener = R"(import sys
sys.path.insert(0, sys.argv[1])
import zmq
from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm
context = zmq.Context()
sub = context.socket(zmq.SUB)
sub.setsockopt(zmq.LINGER, 0)
sub.setsockopt(zmq.SUBSCRIBE, b"")
sub.connect(sys.argv[2])
print("listening", flush=True)
while True:
    message = cm.MessageBase()
    message.ParseFromString(sub.recv())
    for event in message.Events:
        if event.HasField("PropertyChangedEvent"):
            changed = event.PropertyChangedEvent
            values = " ".join(p.Key + "=" + ",".join(v.StringValue for v in p.Values) for p in changed.properties)
            print("changed", changed.sender, values, flush=True)
)";

// Keeps the matching lines in the order they were printed. std::getline also yields a last piece
// without a newline, so a line the listener is still printing can come back cut short.
std::vector<std::string> lines_with(const std::string& text, const std::string& part)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    return found;
}

// One pass through the whole chain: a listener subscribes to the events socket, a second Python
// process sends seven requests to the control socket, and the effect of one of them, the speed, is
// then read twice, from the clock object and from the published events.
TEST(Control_node_over_rpc, the_gui_server_passes_requests_to_the_control_node_and_publishes_its_ticks)
{
    const auto& classes = shared_python_schema_classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT);
    ASSERT_TRUE(classes.ready());
    Temporary_folder folder;
    Environment_variable appdata("APPDATA", (folder.path() / "appdata").string());
    // Held in a named local so that the singletons last until the test ends; a temporary would be
    // gone after this statement, before Application_info::instance() is asked for the identifier
    // below. APPDATA is set first, so the singletons are made under the temporary folder's value.
    const auto host = util::app::create_singleton_holder(keldo::app::host_singletons());
    const auto recordings = folder.path() / "F";
    // The ULL suffix makes the product 64 bits wide: 1767225600 * 1000000 = 1767225600000000,
    // which would overflow a 32-bit int.
    const auto one = std::vector{stamped_message("cam", 1767225600ULL * 1000000)};
    // One recording lies in a subfolder and one directly in "F"; the request below names only "F".
    write_recording(recordings / "a", "run1", one);
    write_recording(recordings, "run2", one);

    // The two sockets use neighbouring ports, so both must be free: with port 40000 the control
    // address ends in 40000 and the events address in 40001. Only the control address goes into
    // the options, so the test relies on the server publishing one port higher.
    const int port = free_loopback_port_pair();
    const std::string control = "tcp://127.0.0.1:" + std::to_string(port);
    const std::string events = "tcp://127.0.0.1:" + std::to_string(port + 1);
    // The same identifier goes to set_up_local_services and into the discovered system. That match
    // is how the controller can tell that the system it connects to is its own server.
    const std::string guid = util::app::Application_info::instance()->instance_identifier();
    lyr::prs::Presentation_options presentation_options;
    // Has to be set before the layer is made, since the options are handed over in its
    // constructor.
    presentation_options.heartbeat = true;
    auto presentation = std::make_shared<lyr::prs::Prs_layer>(presentation_options);
    Services_controller_impl controller(
        [] {}, gui_options({"--v2-pipeline", (folder.path() / "none.kdp").string(), "--v2-ser-net-url", control,
                            "--discoverer-service", "off"}));
    controller.set_up_local_services(guid, presentation);
    controller.start_local_services();
    // The server comes up in its own time after start_local_services returns, so the test waits
    // before it connects to the address.
    ASSERT_TRUE(wait_until([&] { return controller.local_server()->running(); }));
    // With the discoverer off nothing announces the server, so its description is built by hand
    // from the control address and the shared identifier.
    controller.connect_service(std::make_shared<Discovered_system_safe>(
        std::make_shared<sys::Discovered_system>(cmp::make_discovered_system(control, 3, guid))));
    ASSERT_EQ(presentation->local_server(), controller.local_server());

    // With "-c" Python puts "-c" itself in sys.argv[0], so the classes' folder is argv[1] and the
    // events address argv[2], as the script reads them.
    Service_process listener("/usr/bin/python3", {"-c", event_listener, classes.path().string(), events},
                             folder.path());
    // "listening" only says that connect() was called; ZeroMQ joins in the background and a
    // publisher drops what it sends before that. The wait for a first "changed" line is what
    // proves that events arrive, and it comes before any request is sent.
    ASSERT_TRUE(listener.wait_for_output("listening"));
    // Before playback: the clock has no time and stands still.
    ASSERT_TRUE(listener.wait_for_output(
        "changed keldo::prs::control ticks=", std::chrono::seconds(10)))
        << listener.output();
    // Not empty, because the wait above has already seen such a line; front() relies on that.
    const auto before = lines_with(listener.output(), "changed keldo::prs::control ticks=");
    EXPECT_NE(before.front().find(" playback_time=not-a-date-time playback_speed=0/1"), std::string::npos)
        << before.front();

    // Runs the client once for all commands and returns one answer per output line, in the order
    // of the commands. Each command is put between single quotes for the shell, so its JSON must
    // not contain a single quote itself.
    const auto rpc = [&](const std::vector<json>& commands)
    {
        std::string command = std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_RPC_CLIENT + " " +
                              classes.path().string() + " " + control + " " + events;
        for (const auto& c : commands)
            command += " '" + c.dump() + "'";
        std::vector<json> answers;
        // Error output is merged in, so a Python traceback shows up as extra lines and breaks the
        // count below. With exceptions off, a line that is not JSON becomes a discarded value
        // instead of throwing.
        for (const auto& line : command_output_lines(command + " 2>&1"))
            answers.push_back(json::parse(line, nullptr, false));
        // A wrong count is reported without ending the lambda, and the resize then keeps the
        // indexes below in range: five lines for seven commands leave two null answers at the end.
        EXPECT_EQ(answers.size(), commands.size());
        answers.resize(commands.size());
        return answers;
    };
    // The checks below go by position, 0 to 6, so a request added or moved here shifts them. Only
    // the first names its recipient; the others are sent without one.
    const auto answers = rpc({
        {{"recipient", "keldo::prs::control"}, {"method", "set"}, {"args", {"add_playback_path", recordings.string()}}},
        {{"method", "get-stream-info"}},
        {{"method", "set"}, {"args", {"stream_mode"}}},
        {{"method", "graph"}},
        {{"method", "set"}, {"args", {"playback_speed", "2/1"}}},
        {{"method", "no-such-method"}},
        {{"method", "get_capabilities"}},
    });
    // Requests 2 and 5 are meant to fail and 6 is judged by its content, so they are left out
    // here.
    for (std::size_t i : {0, 1, 3, 4})
        EXPECT_EQ(answers[i]["errors"], json::array()) << answers[i];
    // Request 2 gives "set" a property name, index 0, but no value, which would be index 1.
    EXPECT_NE(answers[2].dump().find("No arg with index 1."), std::string::npos) << answers[2];
    ASSERT_TRUE(answers[3]["values"].contains("graph")) << answers[3];
    EXPECT_EQ(answers[3]["values"].size(), 1u);
    EXPECT_NE(answers[5].dump().find("Unhandled RPC method."), std::string::npos) << answers[5];
    const auto methods = answers[6]["methods"];
    for (const char* name : {"play", "pause", "reset", "graph", "log-graph", "log-documents", "get-stream-info",
                             "log-mute-states"})
        EXPECT_NE(std::find(methods.begin(), methods.end(), name), methods.end()) << name << " " << methods;
    EXPECT_EQ(answers[6]["defaults"]["stream_mode"], "idle") << answers[6];

    const auto clock = presentation->clock();
    ASSERT_TRUE(clock);
    // Request 4 asked for "2/1", so the clock must come to numerator 2 and denominator 1. It is
    // polled, as the answer to the request need not mean that the clock has already changed.
    EXPECT_TRUE(wait_until([&] { return clock->current().speed_numerator == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(clock->current().speed_denominator, 1);
    // The same change seen from outside the process. The first event carried 0/1, so a line with
    // 2/1 can only follow the request.
    EXPECT_TRUE(wait_until(
        [&] { return !lines_with(listener.output(), " playback_speed=2/1").empty(); }, std::chrono::seconds(5)))
        << listener.output();

    // The client side goes first, as it is connected to the server that the next call stops.
    controller.stop_connection();
    controller.stop_local_services();
}

} // namespace
} // namespace keldo::test
