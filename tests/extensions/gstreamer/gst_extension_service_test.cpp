// The extension in the real keldo_system_service: the inspection printout
// next to gst-inspect-1.0, a forced rediscovery read back with protoc, the
// discovered elements over the control socket and run as a pipeline, and
// the launch and RTSP runnables beside a running pipeline.
#include "keldo/util/app/application_info.h"

#include "launch_lines.h"

#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/environment_variable.h"
#include "support/peers/free_port.h"
#include "support/service/built_client.h"
#include "support/service/client_requests.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/wait.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <jansson.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{
namespace fs = std::filesystem;

using namespace message_type;
using namespace running_states;
// RPC requests address the runnable that holds the --gst-launch lines by this id. A runnable of a
// parallel line has its index appended, so the first one answers to this text followed by "0".
const std::string launch_target = "keldo::xtn::gstreamer::Gst_runnable_launch";

// What a component made from a discovered device carries of it.
std::string device_fields(const std::string& device)
{
    // The leading blank lets the text follow a component's properties directly. The device "src"
    // gives DeviceId: "src" and then the discoverer's id. The id goes in unescaped, so it must
    // hold neither a quotation mark nor a backslash.
    return " DeviceId: \"" + device + "\" DiscovererId: \"keldo::xtn::gstreamer::Gst_extension_discoverer\"";
}

// Counts matches that do not overlap, as the search goes on behind each match: "aa" is found twice
// in "aaaa". The part must not be empty, because the search would then stay at one place for ever.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The tests reach the service in two ways. run() is for command lines after which the service ends
// by itself, start_service() for a service that stays up and is then driven through client() and
// run_pipeline(). Both work in folder_, so files put into the data directory before the start are
// there for the service to find.
class Gst_extension_service : public With_built_client<Controlled_service_test>
{
  protected:
    // The service's per-user data directory (the one Controlled_service gives it).
    fs::path data_directory() const
    {
        // This must stay in step with the APPDATA that run() passes, which is the "appdata" part
        // of the path. If the two differed, the blacklist would be written where the service does
        // not look, and the cache would be sought in the wrong place.
        return folder_.path() / "appdata" / "Keldo Works" / "keldo_system_service";
    }

    // A blacklist of every plugin of the registry but the kept ones.
    void keep_only(const std::set<std::string>& kept) const
    {
        // An ofstream creates no folders and fails silently, so the directory has to be there
        // first.
        fs::create_directories(data_directory());
        std::ofstream out(data_directory() / "gst_blacklist.txt");
        for (const auto& line : command_output_lines("gst-inspect-1.0 2>/dev/null"))
        {
            // A feature line reads "coreelements:  identity: Identity", with its first colon ahead
            // of its first blank, so the text before the colon is the plugin's name. The closing
            // "Total count: ..." line has a blank before its colon and is left out. A plugin is
            // written once for each of its features, so names repeat in the file.
            const auto colon = line.find(':');
            if (colon != std::string::npos && line.find(' ') > colon && !kept.count(line.substr(0, colon)))
                out << line.substr(0, colon) << "\n";
        }
    }

    // Runs the service until it ends; its exit code and output.
    std::pair<int, std::string> run(const std::vector<std::string>& arguments, int seconds = 60) const
    {
        Service_process service(built_program("keldo_system_service"), arguments, folder_.path(),
                                std::vector<std::pair<std::string, std::string>>{
                                    {"APPDATA", (folder_.path() / "appdata").string()}},
                                true);
        // The output is read after the wait, so that it holds what the service printed up to its
        // end and not just a first part.
        const int code = service.wait_for_exit(std::chrono::seconds(seconds));
        return {code, service.output()};
    }

    std::unique_ptr<Service_process> start_service(std::vector<std::string> arguments)
    {
        // The child process inherits these variables, so both objects have to live until start()
        // has returned. The GST_STATES log is what run_pipeline() counts its PLAYING lines in;
        // without it that wait would time out. The second variable keeps colour sequences out of
        // the log.
        const Environment_variable debug("GST_DEBUG", std::string("GST_STATES:4"));
        const Environment_variable plain("GST_DEBUG_NO_COLOR", std::string("1"));
        arguments.insert(arguments.begin(), {"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                                             "--v2-asynchronous-stopping", "off"});
        return start(arguments);
    }

    // Sets and starts the pipeline of the components' text behind a Gst context.
    void run_pipeline(const std::string& components, const Service_process& service)
    {
        const std::string playing = "completed state change to PLAYING";
        const auto played = [&] { return occurrences(service.output(), playing); };
        // The output grows over the life of the service, and one test runs two pipelines in it.
        // The count from before the start tells new lines from old ones: if the first pipeline
        // left three PLAYING lines, the second has to bring a fourth.
        const std::size_t before = played();
        const fs::path file = folder_.path() / "gst.kdp";
        // The context always takes id 1, so the components passed in have to number themselves
        // from 2 and connect their first element to component 1.
        write_pipeline_file(
            file, v2_pipeline(component(1, "ctx", "keldo::cmp::plg::gst::Gst_context") + components));
        const auto set = client({"set_pipeline:1:" + file.string()});
        ASSERT_TRUE(contains(set[0], R"("errors": [])")) << set[0];
        ASSERT_TRUE(contains(client({request(start_pipeline, 2)})[0], R"("errors": [])"));
        // An answer without errors is not taken as proof that anything plays. The service's own
        // state is awaited first, then a fresh PLAYING line in GStreamer's log.
        ASSERT_TRUE(reaches(running)) << service.output();
        ASSERT_TRUE(wait_until([&] { return played() > before; })) << service.output();
    }

    // A test source and a fake sink, as the discoverer describes them.
    static std::string source_and_sink()
    {
        const auto element = [](int id, const std::string& name, const std::string& path)
        {
            return component(id, name, "keldo::cmp::plg::gst::element::Gst_element",
                             property("component_start_failure_handling", "Abort_starting_pipeline") +
                                 property("user_data", "") + property("gst_path", path) +
                                 device_fields(name));
        };
        // Ids 2 and 3 follow the context that run_pipeline() adds as 1, which gives the chain 1 to
        // 2 to 3.
        return element(2, "src", "videotestsrc/videotestsrc") + element(3, "sink", "coreelements/fakesink") +
               connection(1, "src", 2, "sink") + connection(2, "src", 3, "sink");
    }
};

// The lines of the text that begin with the label, padded as both printouts pad it.
std::vector<std::string> labelled(const std::string& text, const std::string& label)
{
    // Two blanks and the label are filled up to 27 columns, so "Name" is followed by 21 blanks.
    // The padding keeps a label from matching a longer one that begins with it. A label of more
    // than 25 characters would be cut off here.
    std::string prefix = "  " + label;
    prefix.resize(27, ' ');
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

// The labelled lines are compared with a live run of gst-inspect-1.0, so they follow whichever
// GStreamer is installed. The blocks for pads and properties are checked against fixed text
// instead.
TEST_F(Gst_extension_service, inspection_prints_what_gst_inspect_reports)
{
    const auto [code, text] = run({"--gst-inspect", "identity"});
    ASSERT_EQ(code, 0) << text;
    std::string reference;
    for (const auto& line : command_output_lines("gst-inspect-1.0 identity 2>&1"))
        reference += line + "\n";
    // Rank is not among the labels because the two printouts write it differently: the service
    // prints the bare number, gst-inspect-1.0 puts the rank's name before it.
    for (const char* label : {"Long-name", "Klass", "Description", "Author", "Name", "Filename", "Version",
                              "License", "Source module", "Binary package", "Origin URL"})
    {
        SCOPED_TRACE(label);
        // Two empty lists would be equal, so a label that neither printout has would pass the
        // comparison below unnoticed. That comparison takes whole lists because a label such as
        // Description stands in both the factory block and the plugin block; number and order of
        // the lines count too.
        EXPECT_FALSE(labelled(reference, label).empty());
        EXPECT_EQ(labelled(text, label), labelled(reference, label));
    }
    EXPECT_TRUE(contains(text, "\nPad Templates:\n")) << text;
    EXPECT_TRUE(contains(text, "\n  SINK template: 'sink'\n     Availability: Always\n")) << text;
    EXPECT_TRUE(contains(text, "\nPads:\n")) << text;
    EXPECT_TRUE(contains(text, "\n  name: sink\n  template name: sink\n  type: SINK\n")) << text;
    EXPECT_TRUE(contains(text, "sync: Synchronize to pipeline clock\nBoolean. Default: false\n"));
    EXPECT_TRUE(contains(text, "\n ** Not supported ** 64\n"));

    struct Case
    {
        std::vector<std::string> arguments;
        std::string present;
        std::string absent;
    };
    // Of two names only the first is printed, and a plugin's name lists its elements without a
    // factory block. The last two cases show that inspection wins over the other options: the
    // discoverer's "parsing" lines do not appear, nor does System_v2_layer.
    const std::vector<Case> cases = {
        {{"--gst-inspect", "identity", "queue"},
         "Long-name                Identity",
         "Long-name                Queue"},
        {{"--gst-inspect", "coreelements"}, "\n  identity: Identity\n", "Factory Details:"},
        {{"--gst-inspect", "identity", "--gst-discover"}, "Long-name                Identity", "parsing"},
        {{"--gst-inspect", "identity", "--gst-launch", "fakesrc ! fakesink"},
         "Long-name                Identity",
         "System_v2_layer"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto [exit, output] = run(c.arguments);
        EXPECT_EQ(exit, 0);
        EXPECT_TRUE(contains(output, c.present)) << output;
        EXPECT_FALSE(contains(output, c.absent)) << output;
    }
    // A name that selects nothing is no failure: the exit code stays 0. The whole output is
    // compared, so nothing but the one line end may be printed.
    const auto [exit, output] = run({"--gst-inspect", "no-such-thing"});
    EXPECT_EQ(exit, 0);
    EXPECT_EQ(output, "\n");
}

// The service writes the cache and ends, then protoc decodes it from the proto files. The check
// therefore does not depend on the service's own reading of its cache.
TEST_F(Gst_extension_service, rediscovery_writes_the_cache_that_protoc_reads)
{
    // The setting "caching" is off in the delivered settings: the option still writes.
    fs::create_directories(data_directory());
    // This run parses the plugins one by one and gets 240 seconds in place of the usual 60.
    const auto [code, output] = run({"--gst-discover"}, 240);
    ASSERT_EQ(code, 0) << output.substr(0, 4000);
    const fs::path cache = data_directory() / "gst_discovery_cache.dat";
    ASSERT_TRUE(fs::exists(cache));
    // The service also loads the GStreamer plugins of the folder beside it.
    const auto plugins = command_output_lines(
        "GST_PLUGIN_PATH='" + built_program("gst_plugins").string() + "' GST_REGISTRY='" +
        (folder_.path() / "registry.bin").string() + "' gst-inspect-1.0 2>/dev/null | tail -1");
    EXPECT_TRUE(contains(output, "Gst_extension_discoverer::discover :: parsing coreelements...done\n"));
    // The last line of gst-inspect-1.0 reads like "Total count: 214 plugins, ...". The number
    // starts behind the 13 characters of "Total count: " and ends at the next blank, here giving
    // "214". Without any line the "?" makes the next check fail instead of reading from an empty
    // vector.
    const std::string n = plugins.empty() ? "?" : plugins[0].substr(13, plugins[0].find(' ', 13) - 13);
    // The slash marks where the number begins. Without it a count of 14 would also be found in
    // 214.
    EXPECT_TRUE(contains(output, "/" + n + " plugins \n"))
        << output.substr(output.size() > 300 ? output.size() - 300 : 0);

    const std::string decoded_file = (folder_.path() / "decoded.txt").string();
    // The shell does the redirections, and the cache's path needs its quotes because of the blank
    // in "Keldo Works". The status is 0 only if the file could be opened and protoc could parse it
    // as this message.
    ASSERT_EQ(
        std::system(
            (std::string(KELDO_TEST_PROTOC) + " -I " + KELDO_TEST_PROTO_ROOT +
             " --decode=keldo.pb.controlmessages.v1.MessageBase "
             "keldo/pb/controlmessages/v1/ControlMessages.proto keldo/pb/controlmessages/v1/Events.proto "
             "keldo/pb/controlmessages/v1/Discovery.proto < '" +
             cache.string() + "' > " + decoded_file)
                .c_str()),
        0);
    std::ifstream in(decoded_file);
    std::stringstream decoded;
    decoded << in.rdbuf();
    const std::string text = decoded.str();
    // The identity element device, then its pad devices.
    const auto element = text.find("DeviceId: \"identity\"");
    ASSERT_NE(element, std::string::npos);
    // Both searches start at the element, so that they find the pads that follow it. Which pad
    // comes first is left open, hence the std::max below.
    const auto sink = text.find("DeviceId: \"identity/sink\"", element);
    const auto src = text.find("DeviceId: \"identity/src\"", element);
    ASSERT_NE(sink, std::string::npos);
    ASSERT_NE(src, std::string::npos);
    // If identity is the last device, this is npos, and the length computed from it makes substr
    // run to the end of the text.
    const auto next = text.find("DeviceId: \"", std::max(sink, src) + 1);
    const std::string devices =
        text.substr(text.rfind("Devices {", element), next - text.rfind("Devices {", element));
    // The range spans the element and both pads, so a part may come from any of the three devices.
    for (const char* part :
         {"GrabberType: \"keldo::cmp::plg::gst::element::Gst_element\"", "GrabberName: \"identity\"",
          "DefaultValue: \"coreelements/identity\"", "ValidValues: \"coreelements/identity\"",
          "GrabberType: \"keldo::cmp::plg::gst::pad::sinkpad::Sink_pad\"",
          "GrabberType: \"keldo::cmp::plg::gst::pad::srcpad::Src_pad\"",
          "DefaultValue: \"coreelements/identity/sink\"", "DefaultValue: \"coreelements/identity/src\"",
          "Id: \"gst_always_pads\"", "Id: \"Capability\"", "DefaultValue: \"-- auto --\""})
        EXPECT_TRUE(contains(devices, part)) << part;
    // This piece ends at the DeviceId and so holds just the fields printed before it. That the
    // source pad's property is found in it shows that the definitions do come first; otherwise its
    // absence from the sink's piece would prove nothing.
    const std::string src_device =
        text.substr(text.rfind("Devices {", src), src - text.rfind("Devices {", src));
    const std::string sink_device =
        text.substr(text.rfind("Devices {", sink), sink - text.rfind("Devices {", sink));
    EXPECT_TRUE(contains(src_device, "Id: \"add_queue_id\""));
    EXPECT_FALSE(contains(sink_device, "Id: \"add_queue_id\""));
}

// Device events become component text, and that text runs as a pipeline, first with the elements
// alone and then with their pad devices in between. Every default the discoverer offers is thus
// put to use.
TEST_F(Gst_extension_service, discovered_elements_are_answered_and_run_as_a_pipeline)
{
    // The blacklist is written before the service starts and leaves two plugins to parse.
    keep_only({"coreelements", "videotestsrc"});
    const auto service = start_service({});
    // One client call carries both requests and gives an answer for each: the reply to the
    // discovery, then the events as JSON.
    const auto answers = client({request(discover_devices, 1), "events:52:10"});
    ASSERT_TRUE(contains(answers[0], R"("errors": [])")) << answers[0];
    json_error_t error;
    json_t* root = json_loads(answers[1].c_str(), 0, &error);
    ASSERT_NE(root, nullptr) << error.text;
    // Components made of the discovered devices: their type, name and every definition's default.
    std::map<std::string, std::string> made;
    std::size_t devices_seen = 0;
    json_t* events = json_object_get(root, "events");
    // An event of another kind has no DiscoveredDeviceEvent. Jansson passes the null on and
    // reports size 0 for it, so such an event is skipped without a check. Everything taken out of
    // root here is borrowed and becomes invalid with json_decref(root).
    for (std::size_t e = 0; e < json_array_size(events); ++e)
    {
        json_t* devices =
            json_object_get(json_object_get(json_array_get(events, e), "DiscoveredDeviceEvent"), "Devices");
        for (std::size_t d = 0; d < json_array_size(devices); ++d)
        {
            json_t* device = json_array_get(devices, d);
            if (std::string(json_string_value(json_object_get(device, "DiscovererId"))) !=
                "keldo::xtn::gstreamer::Gst_extension_discoverer")
                continue;
            ++devices_seen;
            const std::string id = json_string_value(json_object_get(device, "DeviceId"));
            std::string properties;
            json_t* definitions = json_object_get(device, "PropertyDefinitions");
            for (std::size_t p = 0; p < json_array_size(definitions); ++p)
            {
                json_t* definition = json_array_get(definitions, p);
                json_t* value = json_object_get(definition, "DefaultValue");
                // A definition without a default is kept as a property with an empty value and not
                // dropped.
                properties += property(json_string_value(json_object_get(definition, "Id")),
                                       value ? json_string_value(value) : "");
            }
            // The type and the properties share one string, which component_of() splits at the
            // first bar. Bars in property values therefore do no harm.
            made[id] =
                std::string(json_string_value(json_object_get(device, "GrabberType"))) + "|" + properties;
        }
    }
    json_decref(root);
    EXPECT_GT(devices_seen, 10u);
    EXPECT_EQ(made.count("bin"), 0u) << "static elements are not offered";
    // These entries are read with made[...] below, which would insert an empty one for a missing
    // device, so their absence has to end the test here.
    ASSERT_EQ(made.count("videotestsrc"), 1u);
    ASSERT_EQ(made.count("fakesink"), 1u);
    EXPECT_EQ(made.count("queue"), 1u);
    EXPECT_EQ(made.count("videotestsrc/src"), 1u);

    const auto component_of = [&](int id, const std::string& name, const std::string& device)
    {
        const std::string& entry = made[device];
        const auto bar = entry.find('|');
        return component(id, name, entry.substr(0, bar), entry.substr(bar + 1) + device_fields(device));
    };
    run_pipeline(component_of(2, "src", "videotestsrc") + component_of(3, "sink", "fakesink") +
                     connection(1, "src", 2, "sink") + connection(2, "src", 3, "sink"),
                 *service);
    ASSERT_TRUE(contains(client({request(stop_pipeline, 3)})[0], R"("errors": [])"));
    // The first pipeline must have stopped before the next is set in the same service.
    ASSERT_TRUE(reaches(stopped));

    // The same elements joined through their discovered pad devices, each
    // with every value the discoverer offers it.
    ASSERT_EQ(made.count("fakesink/sink"), 1u);
    // The bar at the end makes this a match of the whole type name, not just of its beginning.
    EXPECT_EQ(made["videotestsrc/src"].rfind("keldo::cmp::plg::gst::pad::srcpad::Src_pad|", 0), 0u);
    EXPECT_EQ(made["fakesink/sink"].rfind("keldo::cmp::plg::gst::pad::sinkpad::Sink_pad|", 0), 0u);
    run_pipeline(component_of(2, "src", "videotestsrc") + component_of(3, "out", "videotestsrc/src") +
                     component_of(4, "in", "fakesink/sink") + component_of(5, "sink", "fakesink") +
                     connection(1, "src", 2, "sink") + connection(2, "src", 3, "sink") +
                     connection(3, "src", 4, "sink") + connection(4, "src", 5, "sink"),
                 *service);
}

TEST_F(Gst_extension_service, launch_runnables_run_with_the_pipeline_and_switch_by_rpc)
{
    const fs::path first = folder_.path() / "first.raw";
    const fs::path second = folder_.path() / "second.raw";
    const fs::path parallel = folder_.path() / "parallel.raw";
    const auto service =
        start_service({"--gst-launch", writer_line(first), "--gst-launch", writer_line(second),
                       "--gst-launch-parallel", "'" + writer_line(parallel) + "'"});
    EXPECT_EQ(size_of(first), 0u) << "nothing runs before the pipeline";
    run_pipeline(source_and_sink(), *service);
    ASSERT_TRUE(wait_until([&] { return size_of(first) > 0 && size_of(parallel) > 0; })) << service->output();
    EXPECT_EQ(size_of(second), 0u);

    struct Case
    {
        std::string value;
        std::string answer;
    };
    for (const Case& c : std::vector<Case>{{"2", R"("StringValue": "0")"},
                                           {"x", "Cannot parse property value 'x'"},
                                           {"1", R"("StringValue": "1")"}})
    {
        const std::string answer = client({"rpc_at:8:set:gst-launch-id," + c.value + ":" + launch_target})[0];
        EXPECT_TRUE(contains(answer, c.answer)) << answer;
    }
    ASSERT_TRUE(wait_until([&] { return size_of(second) > 0; }));
    const auto first_size = size_of(first);
    const auto second_size = size_of(second);
    // At 30 frames a second a playing line writes about 12 frames in this time, so a file that
    // keeps its size belongs to a line that has stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(size_of(first), first_size);
    EXPECT_GT(size_of(second), second_size);
    const std::string parallel_answer = client({"rpc_at:9:get:gst-launch-id:" + launch_target + "0"})[0];
    EXPECT_TRUE(contains(parallel_answer, R"("StringValue": "0")")) << parallel_answer;

    // They stop with the pipeline.
    ASSERT_TRUE(contains(client({request(stop_pipeline, 3)})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches(stopped));
    // The sizes are taken after the stopped state is reached; taken earlier, they would miss
    // frames written while stopping.
    const auto second_stopped = size_of(second);
    const auto parallel_stopped = size_of(parallel);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(size_of(second), second_stopped);
    EXPECT_EQ(size_of(parallel), parallel_stopped);
}

TEST_F(Gst_extension_service, the_test_rtsp_server_serves_h264_while_the_pipeline_runs)
{
    const int port = free_loopback_port();
    const auto service =
        start_service({"--gst-rtsp",
                       "( videotestsrc is-live=true ! video/x-raw,width=64,height=48 ! x264enc "
                       "tune=zerolatency ! rtph264pay name=pay0 pt=96 )",
                       "--gst-rtsp-port", std::to_string(port)});
    // The server must not listen before the pipeline runs, and this also shows that the chosen
    // port is still free.
    EXPECT_FALSE(loopback_port_open(port));
    run_pipeline(source_and_sink(), *service);
    ASSERT_TRUE(
        service->wait_for_output("stream ready at rtsp://127.0.0.1:" + std::to_string(port) + "/test\n"))
        << service->output();
    // Errors of ffprobe are merged into the lines, so a failed probe shows its reason in the
    // comparison below. The output format leaves the bare codec name.
    const auto codec = command_output_lines("timeout 30 ffprobe -v error -rtsp_transport tcp -select_streams "
                                            "v:0 -show_entries stream=codec_name -of "
                                            "default=nw=1:nk=1 rtsp://127.0.0.1:" +
                                            std::to_string(port) + "/test 2>&1");
    ASSERT_FALSE(codec.empty());
    EXPECT_EQ(codec[0], "h264");
    ASSERT_TRUE(contains(client({request(stop_pipeline, 3)})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches(stopped));
    // The port is polled, since it may stay open for a moment after the service reports that it
    // stopped.
    EXPECT_TRUE(wait_until([&] { return !loopback_port_open(port); })) << "the server ends with the pipeline";
    EXPECT_TRUE(service->wait_for_output("gstreamer rtsp-server stopped."));
}

} // namespace
} // namespace keldo::test
