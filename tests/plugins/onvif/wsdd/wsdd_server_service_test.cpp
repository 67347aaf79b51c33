// The WSDD Server announcing an ONVIF Server (with an ONVIF Camera hub, a
// Video Proxy for its grabber and an RTSP Streamer) in the real service,
// inside a network namespace: the npm onvif and node-onvif probes find it,
// an independent UDP peer probes and resolves, a listener hears Hello and Bye.
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/command_output.h"
#include "support/component/gst_test_source.h"
#include "support/component/pipeline_text.h"
#include "support/data/json_tree.h"
#include "support/data/recording_files.h"
#include "support/peers/free_port.h"
#include "support/peers/namespace_self_run.h"
#include "support/peers/wsdd_peer.h"
#include "support/service/controlled_service_test.h"
#include "support/service/recorded_camera_test.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
using namespace std::chrono_literals;

// Fixture of the tests whose bodies run only inside a network namespace. Its helpers put plugins,
// extensions, scripts and pipeline files under the test's own folder_, and the bodies hand those
// paths to the service. The plain TEST entries below start these bodies by name through
// run_in_own_namespace.
class Wsdd_server_service : public Controlled_service_test
{
  protected:
    Wsdd_server_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // Copies just the listed plugins, so the search path given to the service offers nothing else.
    // A component type used in pipeline() needs its plugin here; the two client plugins are listed
    // for whole_discovery_chain, which expects a proposal from the discoverer of each.
    fs::path plugins() const
    {
        const fs::path folder = folder_.path() / "plugins";
        fs::create_directories(folder);
        for (const char* name : {"onvif_wsdd", "onvif_server", "onvif_camera", "video_proxy", "rtsp_streamer",
                                 "gst_context", "gst_element", "gst_srcpad", "gst_sinkpad", "gst_appsink",
                                 "onvif_client_client", "onvif_client_quick"})
            fs::copy_file(fs::path(KELDO_TEST_PLUGIN_DIR) / ("keldo_cmp_plg_" + std::string(name) + ".so"),
                          folder / ("keldo_cmp_plg_" + std::string(name) + ".so"),
                          fs::copy_options::overwrite_existing);
        return folder;
    }

    // Builds the text of one ONVIF Server component. The fixed loopback host makes the announced
    // address predictable from the port alone, and the space in "Front Door" lets the tests see
    // that a scope is percent-encoded, as name/Front%20Door.
    static std::string onvif_server(int id, const std::string& name, int port, bool anonymous = true)
    {
        return component(id, name, "keldo::cmp::plg::onvif::server::Onvif_server",
                         property("instance_id", name) + property("host_override", "127.0.0.1") +
                             property("port", std::to_string(port)) +
                             property("ws_scope_name", "Front Door") +
                             property("anonymous_access", anonymous ? "1" : "0"));
    }

    // The WSDD, ONVIF and credentials extensions of the build.
    fs::path extensions() const
    {
        const fs::path folder = folder_.path() / "extensions";
        fs::create_directories(folder);
        // Each extension is a directory, hence the recursive copy, unlike the single .so files of
        // plugins().
        for (const char* name : {"wsdd", "onvif", "auth"})
            fs::copy(fs::path(KELDO_TEST_EXTENSION_DIR) / name, folder / name,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        return folder;
    }

    // The GStreamer test source (components 1 to 8) feeds the streamer; with
    // a second server both servers share the one camera hub.
    // The streamer's RTSP login is the one the credentials store holds for
    // the device, which the discovered proposal carries to its client.
    static inline const std::string streamer_user = "admin";
    // whole_discovery_chain writes this login out again as "admin:chain-pw" in --add-credentials
    // and searches the service output for "chain-pw", so a change here has to be made there too.
    static inline const std::string streamer_password = "chain-pw";

    // Writes wsdd.kdp and returns its path. Components 11 to 15 are the ONVIF Server, camera hub,
    // Video Proxy, RTSP Streamer and WSDD Server. Each call overwrites the file and picks a new
    // RTSP port, which the caller doesn't learn. The anonymous flag reaches server 11 only; a
    // second server keeps the default of true.
    fs::path pipeline(int port, std::optional<int> second_port = std::nullopt, bool anonymous = true) const
    {
        const fs::path file = folder_.path() / "wsdd.kdp";
        std::string extra;
        // Server 16 is linked to camera hub 12 and to WSDD Server 15. As 15 is already linked to
        // 11, its onvif_server pipe then has two connections, which is the case two_servers_fail
        // needs.
        if (second_port)
            extra = onvif_server(16, "onvif2", *second_port) +
                    connection(16, "onvif_camera", 12, "onvif_server") +
                    connection(15, "onvif_server", 16, "wsdd_server");
        write_pipeline_file(
            file,
            v2_pipeline(
                gst_test_source(Test_video::h264, 14) + onvif_server(11, "onvif1", port, anonymous) +
                component(12, "cam1", "keldo::cmp::plg::onvif::camera::Onvif_camera",
                          property("instance_id", "cam1")) +
                component(13, "grabber1", "keldo::cmp::plg::video::proxy::Video_proxy",
                          property("instance_id", "grabber1") + property("framerate", "25") +
                              property("resolution_width", "640") + property("resolution_height", "480")) +
                component(14, "streamer1", "keldo::cmp::plg::rtsp::streamer::Rtsp_streamer",
                          property("instance_id", "streamer1") + property("host_override", "127.0.0.1") +
                              property("port", std::to_string(free_loopback_port())) +
                              property("path", "cam") + property("username", streamer_user) +
                              property("password", streamer_password)) +
                component(15, "wsdd1", "keldo::cmp::plg::onvif::wsdd::Wsdd_server",
                          property("instance_id", "wsdd1")) +
                connection(11, "onvif_camera", 12, "onvif_server") + connection(12, "video_in", 13, "input") +
                connection(12, "video_out", 14, "input") + connection(15, "onvif_server", 11, "wsdd_server") +
                extra));
        return file;
    }

    // Sends commands to the second service, viewer_, where client() talks to the first. Both use
    // the same Python client.
    std::vector<std::string> viewer_client(const std::vector<std::string>& commands) const
    {
        return viewer_.client(KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, classes().path(), commands);
    }

    // The plugins of the second service: the client kinds and a recording.
    fs::path viewer_plugins() const
    {
        // Kept apart from the folder of plugins(), so the second service can build the proposed
        // client and a recording but no server, camera hub or streamer of its own.
        const fs::path folder = folder_.path() / "viewer_plugins";
        fs::create_directories(folder);
        for (const char* name : {"onvif_client_quick", "diskio_file_writer_base_type_writer",
                                 "diskio_recording_location"})
            fs::copy_file(fs::path(KELDO_TEST_PLUGIN_DIR) / ("keldo_cmp_plg_" + std::string(name) + ".so"),
                          folder / ("keldo_cmp_plg_" + std::string(name) + ".so"),
                          fs::copy_options::overwrite_existing);
        return folder;
    }

    // Runs a script under Node with the npm peers on its module path and returns what it printed.
    // Stderr is merged in, so a script error shows up in the failure message, and timeout ends a
    // hanging script after 60 seconds. Every line gets a "\n", the last one too, so callers can
    // match up to the end of a line.
    std::string node(const std::string& script_text) const
    {
        const fs::path modules = fs::path(KELDO_NPM_PEERS_DIR) / "node_modules";
        const fs::path script = folder_.path() / "probe.js";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // node opens the script.
        std::ofstream(script) << script_text;
        std::string text;
        for (const auto& line : command_output_lines("NODE_PATH='" + modules.string() +
                                                     "' timeout 60 node '" + script.string() + "' 2>&1"))
            text += line + "\n";
        return text;
    }

    // Built from folder_, which belongs to the base class and so exists before this member. Only
    // whole_discovery_chain starts it, after creating the "viewer" directory.
    Controlled_service viewer_{folder_.path() / "viewer"};
};

// An empty optional gives false, so a receive that ran out of time fails an EXPECT_TRUE instead of
// being dereferenced.
bool has(const std::optional<std::string>& text, const std::string& part)
{
    return text && text->find(part) != std::string::npos;
}

} // namespace

TEST(Wsdd_server_in_service, npm_probes_and_a_udp_peer_find_the_announced_onvif_server)
{
    // The string is the suite and name of the TEST_F holding the real body; renaming that one
    // means changing it here as well. The same goes for the other entries of this kind.
    run_in_own_namespace("Wsdd_server_service.found_by_independent_clients");
}

TEST(Wsdd_server_in_service, two_linked_onvif_servers_fail_the_initialisation)
{
    run_in_own_namespace("Wsdd_server_service.two_servers_fail");
}

TEST(Wsdd_server_in_service, device_discovery_finds_the_announced_server_and_proposes_onvif_clients)
{
    run_in_own_namespace("Wsdd_server_service.whole_discovery_chain");
}

TEST_F(Wsdd_server_service, found_by_independent_clients)
{
    // A plain run of the whole test binary also reaches this body, outside the namespace; there it
    // skips and leaves the work to the entry that starts it by name.
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    // Opened before the service starts: multicast datagrams are not kept for late listeners, so a
    // Hello sent earlier would be missed.
    Wsdd_peer listener(true);
    ASSERT_TRUE(listener.ok());
    const int port = free_loopback_port();
    auto service = start({"--v2-cmp-search-path", plugins().string()}, "Debug");
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + pipeline(port).string()})[0], R"("errors": [])"))
        << service->output();
    EXPECT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])")) << service->output();

    const std::string x_addrs = "http://127.0.0.1:" + std::to_string(port) + "/onvif/device_service";
    // The trailing "<" ties the match to the end of an element's text, so a longer action
    // beginning the same way doesn't count. The checks written as "XAddrs>" and "Scopes>" leave
    // out the namespace prefix and compare the whole value.
    const auto hello = listener.receive_containing("/discovery/Hello<", 30s);
    ASSERT_TRUE(hello) << service->output();
    EXPECT_TRUE(has(hello, "XAddrs>" + x_addrs + "<")) << *hello;
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(*hello, found, std::regex("<wsa:Address>(urn:uuid:[0-9a-f-]{36})</wsa:Address>")))
        << *hello;
    const std::string address = found[1];
    // "urn:uuid:" takes 9 characters, and the version digit of a UUID sits at index 14 (8 + 1 + 4
    // + 1), so index 23 has to be '4', the random kind.
    EXPECT_EQ(address[23], '4') << address;

    // The scopes of the ONVIF server, in their order.
    const std::string scopes =
        "onvif://www.onvif.org/type/network_video_transmitter "
        "onvif://www.onvif.org/type/video_encoder "
        "onvif://www.onvif.org/manufacturer/Keldo%20Works "
        "onvif://www.onvif.org/Profile/Streaming onvif://www.onvif.org/Profile/S "
        "onvif://www.onvif.org/hardware/IPCamera onvif://www.onvif.org/name/Front%20Door "
        "onvif://www.onvif.org/location/";
    // Bounded by ">" and "<", this fails on a missing, extra or reordered scope and on different
    // spacing. The last scope ends in "location/" with nothing after it.
    EXPECT_TRUE(has(hello, "Scopes>" + scopes + "<")) << *hello;

    // With resolve set to false the library hands back the raw probe matches instead of Cam
    // objects, which is why the script can read cam.probeMatches.probeMatch.
    const auto npm_onvif = node(R"(
const onvif = require('onvif');
onvif.Discovery.probe({timeout: 3000, resolve: false}, (err, cams) => {
  if (err) { console.log('error ' + err); }
  for (const cam of cams || []) {
    const m = cam.probeMatches.probeMatch;
    console.log('address ' + m.endpointReference.address);
    console.log('xaddrs ' + m.XAddrs);
    console.log('scopes ' + m.scopes);
  }
});
)");
    // The "\n" closes the value: a second address appended to the XAddrs, for instance, would make
    // the next check fail.
    EXPECT_TRUE(contains(npm_onvif, "address " + address + "\n")) << npm_onvif;
    EXPECT_TRUE(contains(npm_onvif, "xaddrs " + x_addrs + "\n")) << npm_onvif;
    EXPECT_TRUE(contains(npm_onvif, "onvif://www.onvif.org/name/Front%20Door")) << npm_onvif;

    const auto node_onvif = node(R"(
const onvif = require('node-onvif');
onvif.startProbe().then((list) => {
  for (const d of list) { console.log('urn ' + d.urn); console.log('xaddrs ' + d.xaddrs.join(' ')); }
  console.log('done');
}).catch((e) => console.log('error ' + e));
)");
    EXPECT_TRUE(contains(node_onvif, "urn " + address + "\n")) << node_onvif;
    EXPECT_TRUE(contains(node_onvif, "xaddrs " + x_addrs + "\n")) << node_onvif;

    Wsdd_peer peer;
    // The probed type is a printer, yet an answer is expected: the type named in a Probe doesn't
    // keep the server from replying.
    ASSERT_TRUE(peer.send(wsdd_probe("urn:uuid:printer-probe", "dn:Printer")));
    const auto matches = peer.receive_containing("ProbeMatches", 5s);
    // RelatesTo repeats the message id of the Probe, so this reply belongs to the peer's own
    // request and not to one of the npm probes.
    EXPECT_TRUE(has(matches, "RelatesTo>urn:uuid:printer-probe<")) << matches.value_or("none");
    EXPECT_TRUE(has(matches, "XAddrs>" + x_addrs + "<")) << matches.value_or("none");
    ASSERT_TRUE(peer.send(wsdd_resolve("urn:uuid:resolve-1", address)));
    EXPECT_TRUE(has(peer.receive_containing("ResolveMatches", 5s), "RelatesTo>urn:uuid:resolve-1<"));
    std::string upper = address;
    // The lambda takes unsigned char because std::toupper is undefined for negative values. The
    // whole string is raised, so the prefix becomes "URN:UUID:" too.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    ASSERT_TRUE(peer.send(wsdd_resolve("urn:uuid:resolve-2", upper)));
    // Addresses are compared with case, so the upper-case form matches no device. The answer to
    // resolve-1 was already received above and can't be mistaken for one here; silence is only
    // established once the 1.5 seconds have run out.
    EXPECT_FALSE(peer.receive_containing("ResolveMatches", 1500ms));

    EXPECT_TRUE(contains(client({"request:53:3"})[0], R"("errors": [])")) << service->output();
    // Bye has to carry the address taken from Hello, since that is how a listener knows which
    // device has left.
    const auto bye = listener.receive_containing("/discovery/Bye<", 30s);
    ASSERT_TRUE(bye) << service->output();
    EXPECT_TRUE(has(bye, "<wsa:Address>" + address + "</wsa:Address>")) << *bye;
}

// DISCOVER_DEVICES: the WSDD extension finds the server that the WSDD Server
// announces, the ONVIF extension asks it for its profiles with the stored
// credentials, and the client discoverers propose both ONVIF client kinds.
TEST_F(Wsdd_server_service, whole_discovery_chain)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    const int port = free_loopback_port();
    // The credentials entry is the ONVIF Server's base address followed by user and password, so
    // it depends on the port chosen above.
    auto service = start({"--v2-cmp-search-path", plugins().string(), "--extensions-path",
                          extensions().string(), "--persist-credentials", "off", "--add-credentials",
                          "http://127.0.0.1:" + std::to_string(port) + ":admin:chain-pw"},
                         "Debug");
    // Anonymous access is off here, so the server's profiles have to be obtained with the stored
    // login.
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + pipeline(port, std::nullopt, false).string()})[0],
                         R"("errors": [])"))
        << service->output();
    EXPECT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])")) << service->output();
    // An accepted start request doesn't yet mean that the server listens; discovery has to wait
    // until its port takes connections.
    ASSERT_TRUE(wait_until([&] { return loopback_port_open(port); }, 30s)) << service->output();

    // One client call runs the three commands in order and gives one answer for each. The wait
    // comes before the events are fetched, so answers[2] can hold the discovered devices as JSON.
    const auto answers = client({"request:54:3", "wait_event:61:90", "events:52:1"});
    ASSERT_TRUE(contains(answers[0], R"("errors": [])")) << answers[0];
    // A set, because one discoverer may propose several devices; count() then tells only whether
    // it proposed at all, as 0 or 1.
    std::set<std::string> proposers;
    std::optional<boost::property_tree::ptree> quick;
    const std::string quick_discoverer = "keldo::cmp::plg::onvif::client::quick::Quick_onvif_client_discoverer";
    const auto tree = from_json(answers[2]);
    // Array elements have empty keys in a property tree, so the content is in event.second. Events
    // of other kinds lack the Devices path and are passed over.
    for (const auto& event : tree.get_child("events"))
        if (const auto devices = event.second.get_child_optional("DiscoveredDeviceEvent.Devices"))
            // The namespace holds no other ONVIF device.
            for (const auto& device : *devices)
            {
                proposers.insert(device.second.get("DiscovererId", ""));
                // Keeps the first Quick proposal; later ones from the same discoverer are ignored.
                if (!quick && device.second.get("DiscovererId", "") == quick_discoverer)
                    quick = device.second;
            }
    EXPECT_EQ(proposers.count("keldo::cmp::plg::onvif::client::client::Onvif_client_discoverer"), 1u)
        << answers[2] << service->output();
    EXPECT_EQ(proposers.count(quick_discoverer), 1u) << answers[2];
    ASSERT_TRUE(quick) << answers[2];
    const std::string output = service->output();
    EXPECT_TRUE(
        contains(output, "WSDD extension ONVIF discoverer: Found ONVIF 1 device(s): http://127.0.0.1:" +
                             std::to_string(port) + "/onvif/device_service."))
        << output;
    // The service got the password both on its command line and in the pipeline file, and must not
    // write it to its output even at Debug level.
    EXPECT_FALSE(contains(output, "chain-pw")) << output;

    // A Quick ONVIF Client made of exactly the proposal, in a second service
    // of the namespace, records the frames of the server's RTSP Streamer.
    std::string properties = property("instance_id", quick->get("GrabberName", ""));
    std::map<std::string, std::string> defaults;
    // Each proposed property goes into the new component with its default value, so a client built
    // without any further input has to work. The map keeps the same values for the checks below.
    for (const auto& definition : quick->get_child("PropertyDefinitions"))
    {
        defaults[definition.second.get("Id", "")] = definition.second.get("DefaultValue", "");
        properties += property(definition.second.get("Id", ""), definition.second.get("DefaultValue", ""));
    }
    // operator[] adds an empty string for an unknown key, so a property missing from the proposal
    // fails the comparison instead of throwing.
    EXPECT_EQ(defaults["username"], streamer_user);
    EXPECT_EQ(defaults["password"], streamer_password);
    // Only the start is compared, because pipeline() chose the RTSP port itself and didn't pass it
    // on.
    EXPECT_TRUE(contains(defaults["rtsp_uri"], "rtsp://127.0.0.1:")) << defaults["rtsp_uri"];
    const fs::path root = folder_.path() / "recordings";
    fs::create_directories(root);
    const fs::path file = folder_.path() / "proposed.kdp";
    // Chain of the second service: proposed client 2 feeds writer 3, which stores under the
    // recording location 4. The stem "video" is the name recorded_frames() looks for later.
    write_pipeline_file(
        file, v2_pipeline(
                  component(2, quick->get("GrabberName", ""), quick->get("GrabberType", ""), properties) +
                  component(3, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                            property("filename_stem", "video")) +
                  component(4, "target", "keldo::cmp::plg::diskio::recording_location::Recording_location",
                            property("recording_location_directory", root.string()) +
                                property("maximum_disk_usage_fraction", "1")) +
                  connection(2, "output", 3, "input") +
                  connection(3, "recording_location_output", 4, "file_writer_input")));
    fs::create_directories(folder_.path() / "viewer");
    auto viewer = viewer_.start({"--v2-cmp-search-path", viewer_plugins().string()}, "Debug");
    ASSERT_TRUE(contains(viewer_client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
        << viewer->output();
    ASSERT_TRUE(contains(viewer_client({"request:50:2"})[0], R"("errors": [])")) << viewer->output();
    EXPECT_TRUE(contains(viewer_client({"request:63:3"})[0], R"("errors": [])")) << viewer->output();
    std::vector<Data_record> records;
    // Reads the recording anew on each poll while it is still being written. Five frames are
    // enough, and the last result stays in records for the checks that follow.
    EXPECT_TRUE(wait_until(
        [&]
        {
            records = recorded_frames(root, "video");
            return records.size() >= 5;
        },
        60s))
        << records.size() << viewer->output() << service->output();
    ASSERT_FALSE(records.empty());
    pbc::BaseType first;
    ASSERT_TRUE(first.ParseFromString(records.front().payload));
    // Must come before data(0), which needs at least one element.
    ASSERT_GT(first.data_size(), 0);
    EXPECT_FALSE(first.data(0).buffer().empty());
    // The component's instance_id was set to GrabberName, and the recorded frames carry it as
    // their source.
    EXPECT_EQ(first.sourceid(), quick->get("GrabberName", ""));

    viewer_client({"request:64:4", "request:53:5"});
    viewer->send(SIGTERM);
    // The output is read only after the process has ended, so the password check also covers what
    // was logged during shutdown.
    viewer->wait_for_exit();
    EXPECT_FALSE(contains(viewer->output(), streamer_password)) << viewer->output();
    // Sent to the first service last, since the viewer was taking its stream from there.
    client({"request:53:6"});
}

TEST(Wsdd_server_in_service, without_a_linked_server_runs_and_announces_nothing)
{
    run_in_own_namespace("Wsdd_server_service.no_linked_server");
}

// The pipeline is a lone WSDD Server with no connections. Having no linked server is allowed: it
// is logged, the service still reaches RUNNING, and nothing is announced or answered.
TEST_F(Wsdd_server_service, no_linked_server)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Wsdd_peer listener(true);
    ASSERT_TRUE(listener.ok());
    auto service = start({"--v2-cmp-search-path", plugins().string()}, "Debug");
    const fs::path file = folder_.path() / "lone.kdp";
    write_pipeline_file(file, v2_pipeline(component(1, "wsdd1", "keldo::cmp::plg::onvif::wsdd::Wsdd_server",
                                                    property("instance_id", "wsdd1"))));
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
        << service->output();
    EXPECT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])")) << service->output();
    EXPECT_TRUE(service->wait_for_output("No component connected to output pipe 'ONVIF Server'."))
        << service->output();
    EXPECT_TRUE(reaches("RUNNING")) << service->output();
    Wsdd_peer peer;
    // Asks for the ONVIF device type itself, so the silence can't be put down to an unsuitable
    // Probe.
    ASSERT_TRUE(peer.send(wsdd_probe("urn:uuid:lone-probe", "tdn:NetworkVideoTransmitter")));
    EXPECT_FALSE(peer.receive_containing("ProbeMatches", 1500ms));
    EXPECT_TRUE(contains(client({"request:53:3"})[0], R"("errors": [])")) << service->output();
    // Only the peer's Probe went over the group.
    for (auto datagram = listener.receive(1s); datagram; datagram = listener.receive(1s))
    {
        EXPECT_FALSE(has(datagram, "/discovery/Hello<")) << *datagram;
        EXPECT_FALSE(has(datagram, "/discovery/Bye<")) << *datagram;
    }
}

// Two linked servers exceed the 0-1 that the output pipe accepts. The client's answers are not
// checked, because the failure is looked for in the service output.
TEST_F(Wsdd_server_service, two_servers_fail)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    auto service = start({"--v2-cmp-search-path", plugins().string()}, "Debug");
    client({"set_pipeline:1:" + pipeline(free_loopback_port(), free_loopback_port()).string()});
    // The start is accepted; the WSDD Server's initialisation fails with the
    // count of its linked servers.
    client({"request:50:2"});
    EXPECT_TRUE(
        service->wait_for_output("2 component(s) connected to output pipe 'ONVIF Server'. Should be 0-1."))
        << service->output();
}

} // namespace keldo::test
