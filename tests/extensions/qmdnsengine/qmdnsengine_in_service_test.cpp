// The mDNS extension in the real keldo_system_service, inside a network
// namespace of the test's own: Debian's python3-zeroconf resolves what the
// service announces (CURVE on the control socket off and on), and a system
// that python3-zeroconf announces is asked for its services by the fetcher
// and pushed to a PULL socket on the discoverer endpoint.
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/pb/controlmessages/v1/Service.pb.h"

#include "support/command_output.h"
#include "support/peers/free_port.h"
#include "support/peers/namespace_self_run.h"
#include "support/peers/network_namespace.h"
#include "support/peers/rep_peer.h"
#include "support/service/controlled_service.h"
#include "support/service/curve_service.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <zmq.hpp>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::controlmessages::v1;
using namespace std::chrono_literals;

const std::string python = "/usr/bin/python3";
const std::string peer_script = KELDO_TEST_QMDNS_DIR "/zeroconf_system_peer.py";
const std::string service_type = "_zmq._tcp.local.";

// An extensions folder holding the mDNS extension, enabled, with its "debug" value.
fs::path extensions_folder(const fs::path& folder, const std::string& debug)
{
    // The path returned is the parent folder, which is what --extensions-path takes; the extension
    // itself sits one level below in a folder of its own.
    const fs::path root = folder / "extensions";
    const fs::path copy = root / "qmdnsengine";
    fs::create_directories(copy);
    // overwrite_existing lets a second call on the same folder replace the library, where a plain
    // copy_file would throw.
    fs::copy_file(fs::path(KELDO_TEST_EXTENSION_DIR) / "keldo_xtn_qmdnsengine.so",
                  copy / "keldo_xtn_qmdnsengine.so", fs::copy_options::overwrite_existing);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // settings are on disk before the service can look for them.
    std::ofstream(copy / "extension_settings.json")
        << nlohmann::json{{"enabled", true}, {"debug", debug}}.dump();
    return root;
}

// What python3-zeroconf resolves of the first "keldo-system-v2-" service.
std::map<std::string, std::string> browse_system()
{
    // Each line the script prints is a key, a space and a value. Values of a repeated key are
    // joined with newlines: "txt guid=ab" and then "txt urn=x" give found["txt"] ==
    // "guid=ab\nurn=x".
    std::map<std::string, std::string> found;
    for (const auto& line : command_output_lines(python + " " + peer_script + " browse " + service_type +
                                                 " keldo-system-v2- 2>&1"))
    {
        // A line without a space is kept as a key with an empty value, so error text, which 2>&1
        // brings in too, shows up when a failed check prints the map.
        const auto space = line.find(' ');
        // In the other branch the right side of += is evaluated before the left, as C++17 orders
        // it. On the first line of a key, count therefore still finds nothing and no leading
        // newline is added.
        if (space == std::string::npos)
            found[line] = "";
        else
            found[line.substr(0, space)] +=
                (found.count(line.substr(0, space)) ? "\n" : "") + line.substr(space + 1);
    }
    return found;
}

// The GUID that the service itself gives.
std::string service_guid(const std::string& control)
{
    using Client = ext::zmq::Zmq_client<msg::zmq::Message_handle, msg::zmq::Safe_transcoder>;
    Client client(ZMQ_REQ, control, 10000, 0);
    auto request = std::make_shared<pbc::MessageBase>();
    request->mutable_request()->set_id(5);
    request->mutable_request()->set_type(pbc::GET_SYSTEM_GUID);
    const auto answer =
        client.request(std::make_shared<Reader_writer_safe<pbc::MessageBase>>(std::move(request)), 10000);
    return answer->read()
        ->response()
        .GetExtension(pbc::GetSystemGuidResponseMessage::GetSystemGuidResponse)
        .guid();
}

// A remote system: a REP socket on 127.0.0.1 that answers GET_SERVICES.
class Remote_system
{
  public:
    int port() const { return peer_.port(); }
    std::vector<std::int32_t> request_ids() const { return peer_.request_ids(); }

  private:
    // Every request gets this answer, whatever its type. The "*" hosts and the nested service are
    // there for announce_and_fetch, which expects each of them rewritten to localhost.
    std::optional<pbc::MessageBase> services(const pbc::MessageBase& request) const
    {
        pbc::MessageBase reply;
        // The id of the request is echoed, so that the fetcher can match the answer to what it
        // asked.
        reply.mutable_response()->set_responseto(request.request().id());
        reply.mutable_response()->set_type(pbc::GET_SERVICES);
        auto* body = reply.mutable_response()->MutableExtension(
            pbc::GetServicesResponseMessage::GetServicesResponse);
        auto* control = body->add_services();
        control->set_url("tcp://*:" + std::to_string(peer_.port()));
        control->set_urn("keldo:service/control");
        auto* web = body->add_services();
        web->set_name("web");
        web->set_url("http://*:8080");
        web->set_urn("keldo:service/web");
        auto* edit = web->add_services();
        edit->set_url("http://*:8080/edit");
        edit->set_urn("keldo:service/web/edit");
        return reply;
    }

    // The handler holds this, so a Remote_system has to stay at its address for as long as the
    // peer runs.
    Rep_peer peer_{[this](const pbc::MessageBase& request) { return services(request); }};
};

// The discoverer endpoint of the service program's default, read by the test.
class Discoverer
{
  public:
    Discoverer() : socket_(context_, ZMQ_PULL)
    {
        socket_.set(zmq::sockopt::linger, 0);
        // The test is the side that binds, on a fixed port. That port is free because each inner
        // test runs in a network namespace of its own. The tests create the Discoverer before the
        // service, so the endpoint is there when the service starts to push.
        socket_.bind("tcp://127.0.0.1:5556");
    }
    // The next pushed message whose system has the GUID.
    std::optional<pbc::MessageBase> receive_for(const std::string& guid, std::chrono::seconds limit)
    {
        // Waits in slices of 100 ms until the deadline. Messages that cannot be parsed or do not
        // match are dropped, not kept for a later call, so a caller must ask for systems in the
        // order in which they arrive.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            zmq::pollitem_t item{socket_.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, 100ms) <= 0)
                continue;
            zmq::message_t part;
            (void)socket_.recv(part);
            pbc::MessageBase message;
            if (!message.ParseFromArray(part.data(), static_cast<int>(part.size())))
                continue;
            ++received_;
            // An empty GUID accepts the first message that carries exactly one event with exactly
            // one system; otherwise that system's GUID must match too.
            if (message.events_size() == 1 && message.events(0).discoveredsystemevent().systems_size() == 1 &&
                (guid.empty() || message.events(0).discoveredsystemevent().systems(0).guid() == guid))
                return message;
        }
        return std::nullopt;
    }

  private:
    // Declared before the socket so that it is destroyed after it: terminating a ZeroMQ context
    // waits until its sockets are closed.
    zmq::context_t context_;
    zmq::socket_t socket_;
    int received_ = 0;
};

// The service with the mDNS extension (its "debug" value given) in the folder.
std::unique_ptr<Service_process> start_with_mdns(Controlled_service& controlled, const fs::path& folder,
                                                 const std::string& debug,
                                                 std::vector<std::string> arguments = {})
{
    // The extensions path goes behind the caller's own options; arguments is a copy, so the
    // caller's vector stays as it was.
    arguments.insert(arguments.end(), {"--extensions-path", extensions_folder(folder, debug).string()});
    return controlled.start(arguments, "Debug");
}

// Checks a browse_system() result. With an empty guid the comparison with the service's own answer
// is left out, but the instance name must still fit the announced GUID. A failed ASSERT leaves
// only this function, so the calling test runs on.
void expect_announcement(const std::map<std::string, std::string>& found, const std::string& guid)
{
    ASSERT_TRUE(found.count("name")) << testing::PrintToString(found);
    // Only the first label of the full name counts: "keldo-system-v2-01234567._zmq._tcp.local."
    // gives "keldo-system-v2-01234567".
    const std::string instance = found.at("name").substr(0, found.at("name").find('.'));
    EXPECT_EQ(instance.rfind("keldo-system-v2-", 0), 0u) << instance;
    // The announced port is the fixed one, whatever the control endpoint says.
    EXPECT_EQ(found.at("port"), "12345");
    const std::string txt = found.count("txt") ? found.at("txt") : "";
    EXPECT_NE(txt.find("urn=keldo:/service/control"), std::string::npos) << txt;
    EXPECT_NE(txt.find("hardware_id="), std::string::npos) << txt;
    const auto at = txt.find("guid=");
    ASSERT_NE(at, std::string::npos) << txt;
    // The value runs from behind "guid=", five characters, to the end of its line. For
    // "guid=abc\nurn=x" the newline is at 8 and the length is 8 - 0 - 5 = 3. If it is the last
    // line, find gives npos and substr takes the rest.
    const std::string announced = txt.substr(at + 5, txt.find('\n', at) - at - 5);
    EXPECT_FALSE(announced.empty());
    if (!guid.empty())
    {
        EXPECT_EQ(announced, guid);
    }
    // The instance carries the first eight characters of the GUID, or the whole of it if it is
    // shorter.
    EXPECT_EQ(instance, "keldo-system-v2-" + announced.substr(0, 8));
}

} // namespace

// The outer tests only start the inner one, given as suite and test name in a string. Renaming an
// inner test needs the same change here, as the compiler does not check it.
TEST(Qmdnsengine_in_service, announces_the_service_and_publishes_the_systems_it_finds)
{
    run_in_own_namespace("Qmdnsengine_in_service_inside.announce_and_fetch");
}

TEST(Qmdnsengine_in_service, announces_a_service_whose_control_socket_runs_with_curve)
{
    run_in_own_namespace("Qmdnsengine_in_service_inside.curve");
}

TEST(Qmdnsengine_in_service, stops_at_once_while_systems_that_never_answer_wait_to_be_fetched)
{
    run_in_own_namespace("Qmdnsengine_in_service_inside.stop_while_fetching");
}

// Shows that a stop does not wait for fetches under way: systems are announced on a port without a
// listener, and SIGTERM is sent once a fetch from that port is logged.
TEST(Qmdnsengine_in_service_inside, stop_while_fetching)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Temporary_folder folder;
    Discoverer discoverer;
    Controlled_service controlled(folder.path());
    auto service = start_with_mdns(controlled, folder.path(), "true");
    // Once its mDNS runs (it fetches from its own announcement first),
    // systems on a port where nothing answers: each fetch would wait its 10 s.
    ASSERT_TRUE(service->wait_for_output("Zeroconf: trying to fetch services from: ", 30s))
        << service->output();
    const int silent = free_loopback_port();
    const auto forged = command_output_lines(python + " " + peer_script + " forge " + service_type + " 300 " +
                                             std::to_string(silent) + " 2>&1");
    ASSERT_FALSE(forged.empty());
    // The script's last line has to be this word; whatever else it printed appears in the failure
    // message.
    ASSERT_EQ(forged.back(), "forged") << testing::PrintToString(forged);
    // Without this wait the signal could arrive before any fetch from the silent port and the test
    // would prove nothing. The newline ends the port, so that 4000 is not found in 40001.
    ASSERT_TRUE(service->wait_for_output(":" + std::to_string(silent) + "\n", 40s)) << service->output();
    const auto stopped = std::chrono::steady_clock::now();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(10s), 0) << service->output();
    // The limit is half of the 10 s that a single fetch would wait, while wait_for_exit allows
    // more, so a slow stop is reported as slow and not only as a missing exit code.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
}

// Goes through both directions in one run: first the service's announcement as the script resolves
// it, then a foreign system from its announcement through the fetch to the message pushed to the
// Discoverer.
TEST(Qmdnsengine_in_service_inside, announce_and_fetch)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Temporary_folder folder;
    Discoverer discoverer;
    Controlled_service controlled(folder.path());
    auto service = start_with_mdns(controlled, folder.path(), "true");
    // Read without waiting, so the line has to be in the output by the time start() returns.
    EXPECT_NE(service->output().find("QMdnsEngine extension: debugging enabled"), std::string::npos);

    // The control endpoint is on a port of its own; the announcement says 12345.
    EXPECT_EQ(controlled.control().find(":12345"), std::string::npos);
    const std::string guid = service_guid(controlled.control());
    ASSERT_FALSE(guid.empty());
    expect_announcement(browse_system(), guid);

    // A system that python3-zeroconf announces, answering GET_SERVICES.
    Remote_system remote;
    Temporary_folder peer_folder;
    Service_process peer(python,
                         {peer_script, "register", "remote-system", service_type,
                          std::to_string(remote.port()), "remote-guid-1"},
                         peer_folder.path());
    ASSERT_TRUE(peer.wait_for_output("registered")) << peer.output();
    // The service finds its own announcement too and publishes it, so the message is picked by
    // GUID and not by position.
    const auto message = discoverer.receive_for("remote-guid-1", 40s);
    ASSERT_TRUE(message) << service->output();
    EXPECT_EQ(message->request().type(), pbc::DISCOVER_SYSTEMS);
    EXPECT_EQ(message->events(0).type(), pbc::events::DISCOVERED_SYSTEM);
    // Its fetch took the id after the published message's.
    const auto ids = remote.request_ids();
    ASSERT_FALSE(ids.empty());
    // If the published message has id 7, the first request that reached the remote system must
    // have id 8.
    EXPECT_EQ(ids.front(), message->request().id() + 1);

    const auto& system = message->events(0).discoveredsystemevent().systems(0);
    const std::string control = "tcp://localhost:" + std::to_string(remote.port());
    EXPECT_EQ(system.hostname(), "localhost");
    // The remote system answers with two services but three are published: one on the port after
    // the control port stands between its control and its web service.
    ASSERT_EQ(system.services_size(), 3) << system.DebugString();
    EXPECT_EQ(system.services(0).url(), control);
    EXPECT_EQ(system.services(1).url(), "tcp://localhost:" + std::to_string(remote.port() + 1));
    EXPECT_EQ(system.services(2).url(), "http://localhost:8080");
    ASSERT_EQ(system.services(2).services_size(), 1);
    // The host is replaced in nested services as well, not only in the top level ones.
    EXPECT_EQ(system.services(2).services(0).url(), "http://localhost:8080/edit");

    // Each step one line, the lines of its record escaped within it.
    EXPECT_TRUE(service->wait_for_output("Discovered the following v2 service \\n  url: " + control));
    EXPECT_NE(service->output().find("Published discovery JSON: \\n"), std::string::npos);

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST(Qmdnsengine_in_service_inside, curve)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Temporary_folder folder;
    Discoverer discoverer;
    // The keys have to be in the folder before the service starts with CURVE switched on.
    ASSERT_FALSE(install_service_curve(folder.path()).empty());
    Controlled_service controlled(folder.path());
    // "True" is not "true": no traces.
    auto service = start_with_mdns(controlled, folder.path(), "True", {"--v2-ser-net-curve", "on"});
    // No GUID is passed, because service_guid() sets no CURVE keys on its client and so cannot ask
    // this control socket.
    expect_announcement(browse_system(), std::string());
    // The service's own announcement comes back through the browser and is
    // published, without its trace.
    ASSERT_TRUE(discoverer.receive_for(std::string(), 40s)) << service->output();
    // Checked only after a message has been received: by then a system has been found and
    // published, so missing lines mean that no trace was written and not that nothing has happened
    // yet.
    for (const char* text : {"QMdnsEngine extension: debugging enabled",
                             "Discovered the following v2 service", "Published discovery JSON"})
        EXPECT_EQ(service->output().find(text), std::string::npos) << text;

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace keldo::test
