// The Aravis extension as the host loads it: its capabilities and runnable;
// its command-line tools in the real keldo_system_service against Aravis's
// fake GigE camera (arv-tool-0.8 as the oracle of the XML); its discoverer in
// the service over DISCOVER_DEVICES with the Python client, and in this
// process with Aravis's in-library fake device beside the network camera.
#include "keldo/ext/aravis/aravis_context.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"

#include "support/command_output.h"
#include "support/component/extension_factory.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/file_text.h"
#include "support/peers/fake_gv_camera.h"
#include "support/service/built_client.h"
#include "support/service/recorded_camera_test.h"
#include "support/service/service_process.h"
#include "support/service/service_tool_run.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbd = keldo::pb::controlmessages::v1::discovery;

// Namespace-scope constants of one source file are initialised in the order they are written, and
// several here are built from earlier ones: banner_start reads separator, so it has to stay below
// it.
const fs::path extension_folder = KELDO_TEST_ARAVIS_EXTENSION_DIR;
const std::string separator = std::string(34, '-') + "\n";
const std::string banner_start = "\n\n" + separator + " Aravis Genicam (USB3/GigE Vision)\n" + separator;
// The tests search for these names with two spaces in front and one behind. The trailing space
// matters because some names begin others: "  --arv-list " does not match inside "  --arv-list-cat
// ", so each option can be counted on its own.
const std::vector<std::string> tool_options{"--arv-list", "--arv-list-cat", "--arv-list-feat",
                                            "--arv-feat", "--arv-set-feat", "--arv-fetch",
                                            "--arv-ctl",  "--arv-xml"};

// A folder holding a copy of the built extension and these settings.
fs::path extension_copy(const fs::path& folder, const std::string& settings)
{
    // Folders that already exist are accepted here, and the copy below overwrites an older
    // library, so calling this twice for one folder leaves the latest settings in place.
    fs::create_directories(folder);
    fs::copy_file(extension_folder / "keldo_xtn_aravis.so", folder / "keldo_xtn_aravis.so",
                  fs::copy_options::overwrite_existing);
    // The stream is a temporary, destroyed at the end of this statement. The settings are
    // therefore flushed and the file closed before the folder is handed to whoever loads the
    // extension from it.
    std::ofstream(folder / "extension_settings.json") << settings;
    return folder;
}

// The "*" entry stands for devices without settings of their own. With only this category enabled,
// the tests below expect AcquisitionMode among the offered features and, in the pipeline test, no
// Width.
const std::string acquisition_settings =
    R"({ "enabled": true, "genicam": { "*": { "properties": { "categories": ["AcquisitionControl"] } } } })";

// Counts the places where part begins in text, overlapping ones included, because the search
// resumes one character after the last hit: "aa" is found twice in "aaa". The tests compare the
// result with 1 or 0 to show that a text is printed exactly once or not at all.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Asks the loaded extension for each capability by name, then reaches the same capabilities by
// casting to their interfaces. The reference casts throw std::bad_cast if an interface is not
// implemented, which fails the test at that point.
TEST(Aravis_extension, offers_four_capabilities_and_a_runnable_that_does_nothing)
{
    auto& extension = loaded_extension(extension_folder);
    EXPECT_EQ(extension.name(), "keldo::xtn::aravis::Aravis_extension");
    for (const std::string name :
         {"program_options", "runnable_factory", "discoverer_factory", "component_factory"})
        EXPECT_TRUE(extension.has_capability(name)) << name;
    // Capability names are matched exactly: an unoffered name and a capitalised spelling of an
    // offered one are both answered with false.
    EXPECT_FALSE(extension.has_capability("rpc"));
    EXPECT_FALSE(extension.has_capability("Program_options"));

    auto& runnables = dynamic_cast<xtn::cap::run::Extension_with_runnable_factory&>(extension);
    const auto factory = runnables.runnable_factory();
    ASSERT_TRUE(factory);
    // Asking again has to return the same factory, not a new one. The discoverer and component
    // factories are held to this rule further down.
    EXPECT_EQ(factory, runnables.runnable_factory());
    EXPECT_EQ(factory->count(), 1u);
    // The argument does not show up in the result: a runnable created with 7 still reports type 0.
    const auto runnable = factory->create(7);
    ASSERT_TRUE(runnable);
    EXPECT_EQ(runnable->type(), 0);
    // Nothing is asserted on these two calls; they pass by returning without an exception, which
    // is all that is asked of a runnable that does nothing.
    runnable->start();
    runnable->stop();
    EXPECT_TRUE(runnable->capabilities().empty());

    auto& discoverers = dynamic_cast<xtn::cap::disco::Extension_with_discoverer_factory&>(extension);
    EXPECT_EQ(discoverers.discoverer_factory(), discoverers.discoverer_factory());
    const auto found = discoverers.discoverer_factory()->create_discoverers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name(), "keldo::xtn::aravis::Aravis_discoverer");
    auto& components = dynamic_cast<xtn::cap::cmp::Extension_with_component_factory&>(extension);
    EXPECT_EQ(components.component_factory(), components.component_factory());
    ASSERT_EQ(components.component_factory()->component_infos().size(), 1u);
    EXPECT_EQ(components.component_factory()->component_infos()[0].type_name(),
              "keldo::xtn::aravis::Aravis_component");
    // An empty variables_map means that no tool was asked for on the command line, and process
    // answers false.
    EXPECT_FALSE(dynamic_cast<xtn::cap::po::Extension_with_program_options&>(extension).process(
        boost::program_options::variables_map()));
}

// Fixes the extension folder to the built one, so that callers choose just the folder and the
// tool's arguments.
Tool_run run_service(const fs::path& folder, const std::vector<std::string>& arguments)
{
    return run_service_tool(extension_folder, folder, arguments);
}

// The outer test starts the inner one by its full "suite.test" name, given as a string. The
// compiler does not check that string, so renaming the inner test means changing it here as well.
// The other pairs of tests in this file work the same way.
TEST(Aravis_tools, list_help_and_refuse_wrong_counts)
{
    run_in_own_namespace("Aravis_tools_inside.help_lists_and_wrong_counts");
}

TEST(Aravis_tools_inside, help_lists_and_wrong_counts)
{
    INSIDE_ONLY();
    // The camera object has to outlive every command below, since the tools and arv-tool-0.8 look
    // for the camera it provides. The assertion after it ends the test early if the camera cannot
    // be seen, before any tool output is judged.
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    Temporary_folder folder;

    const auto help = run_service(folder.path(), {"--help"});
    // This has to be a fatal assertion: without the heading, find returns npos and the substr
    // below would throw std::out_of_range.
    ASSERT_NE(help.output.find("Aravis, Genicam (USB3/GigE Vision) extension:"), std::string::npos)
        << help.output;
    // Cuts off the text in front of the extension's heading, so that an option is counted from its
    // own group onwards.
    const auto group = help.output.substr(help.output.find("Aravis, Genicam (USB3/GigE Vision) extension:"));
    for (const auto& option : tool_options)
        EXPECT_EQ(count(group, "  " + option + " "), 1u) << option;

    // Three calls with one expected output: the plain listing, --arv-ctl without a camera, and
    // --arv-list together with an --arv-xml that lacks its file argument. The first element spells
    // out its type because the element type of the list is deduced from it; the bare braces after
    // it are converted to that type.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--arv-list"},
                                                      {"--arv-ctl"},
                                                      {"--arv-list", "--arv-xml", "Aravis-Fake-GV01"}})
    {
        SCOPED_TRACE(arguments.back());
        const auto listed = run_service(folder.path(), arguments);
        EXPECT_EQ(listed.code, 0);
        // rfind with position 0 can match only at the very start, so this asks whether the output
        // begins with the banner.
        ASSERT_EQ(listed.output.rfind(banner_start, 0), 0u) << listed.output;
        const std::string tail = separator + "  Aravis-Fake-GV01\n" + separator + "\n\n";
        // Sizes are unsigned: for an output shorter than the tail, the subtraction below would
        // wrap to a huge offset and substr would throw.
        ASSERT_GE(listed.output.size(), tail.size());
        EXPECT_EQ(listed.output.substr(listed.output.size() - tail.size()), tail) << listed.output;
        // Between the two: the options' help and nothing else.
        const auto help_text = listed.output.substr(banner_start.size(),
                                                    listed.output.size() - tail.size() - banner_start.size());
        for (const auto& option : tool_options)
            EXPECT_EQ(count(help_text, "  " + option + " "), 1u) << option;
        // With the exact tail checked above, this shows that the camera is named once, in the
        // listing at the end, and not somewhere in the help.
        EXPECT_EQ(count(help_text, "Aravis-Fake-GV01"), 0u) << help_text;
    }

    // The listing ends with a line end of its own.
    const auto categories = run_service(folder.path(), {"--arv-list-cat", "Aravis-Fake-GV01"});
    // The exit code says little about these tools: it is 0 for a listing, for a wrong number of
    // arguments and for an unknown camera alike. The output is what tells these cases apart.
    EXPECT_EQ(categories.code, 0);
    EXPECT_NE(categories.output.find(separator +
                                     "DeviceControl \nImageFormatControl \nAcquisitionControl \n"
                                     "TransportLayerControl \nDebug \n\n" +
                                     separator + "\n"),
              std::string::npos)
        << categories.output;

    // Counts the tools do not take print nothing at all.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--arv-list-feat", "Aravis-Fake-GV01"},
          {"--arv-feat", "Aravis-Fake-GV01"},
          {"--arv-set-feat", "Aravis-Fake-GV01", "Width"},
          {"--arv-set-feat", "Aravis-Fake-GV01", "Width", "256", "extra"}})
    {
        SCOPED_TRACE(arguments.size());
        const auto run = run_service(folder.path(), arguments);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.output, "");
    }
    // The writes above did not happen.
    const auto width = command_output_lines("arv-tool-0.8 -n Aravis-Fake-GV01 control Width 2>&1");
    // back() on an empty vector is undefined, so the check for at least one line has to be fatal.
    // Standard error is merged into the lines, so a failing arv-tool shows its message in the
    // report.
    ASSERT_FALSE(width.empty());
    // The refused command with "extra" asked for 256. Reading 512 through a separate program shows
    // that the camera was left alone.
    EXPECT_NE(width.back().find("Width = 512"), std::string::npos) << width.back();

    // A camera that is not there gives an empty listing, just the two separators with a blank line
    // between them, and no failure code.
    const auto unknown = run_service(folder.path(), {"--arv-list-cat", "No-Such-Camera"});
    EXPECT_EQ(unknown.code, 0);
    EXPECT_NE(unknown.output.find(separator + "\n" + separator + "\n"), std::string::npos) << unknown.output;
}

TEST(Aravis_tools, read_write_fetch_and_store_the_xml)
{
    run_in_own_namespace("Aravis_tools_inside.features_fetch_and_xml");
}

TEST(Aravis_tools_inside, features_fetch_and_xml)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    Temporary_folder folder;

    // With a feature and a value, --arv-ctl both writes the feature and lists it. The listing
    // alone would not prove the write, so arv-tool-0.8 reads the value back from the camera below.
    const auto set = run_service(folder.path(), {"--arv-ctl", "Aravis-Fake-GV01", "Width", "256"});
    EXPECT_EQ(set.code, 0);
    EXPECT_NE(set.output.find("List features/categories\n"), std::string::npos) << set.output;
    EXPECT_NE(set.output.find("Width"), std::string::npos) << set.output;
    const auto width = command_output_lines("arv-tool-0.8 -n Aravis-Fake-GV01 control Width 2>&1");
    ASSERT_FALSE(width.empty());
    EXPECT_NE(width.back().find("Width = 256"), std::string::npos) << width.back();
    // With a category in place of a feature, --arv-ctl lists the features of that category.
    // PixelFormat is searched for from the listing's heading onwards, so that a mention of it in
    // the text before does not count.
    const auto listed = run_service(folder.path(), {"--arv-ctl", "Aravis-Fake-GV01", "AcquisitionControl"});
    EXPECT_NE(listed.output.find("AcquisitionMode"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("PixelFormat", listed.output.find("List features/categories")),
              std::string::npos)
        << listed.output;
    // Puts the width back to 512 before a picture is taken. The checks on the fetched image depend
    // on it: 512 x 512 pixels of one byte each make the 262144 bytes, and the Data-id ends in
    // 512-512.
    run_service(folder.path(), {"--arv-set-feat", "Aravis-Fake-GV01", "Width", "512"});

    const fs::path pictures = folder.path() / "pictures";
    fs::create_directories(pictures);
    const auto fetched = run_service(folder.path(), {"--arv-fetch", "Aravis-Fake-GV01", pictures.string()});
    EXPECT_EQ(fetched.code, 0);
    ASSERT_TRUE(fs::exists(pictures / "image.dat")) << fetched.output;
    EXPECT_EQ(fs::file_size(pictures / "image.dat"), 262144u);
    // Each of these lines has to occur exactly once, so printing the record of the image twice
    // would fail as well as leaving a field out.
    for (const std::string line :
         {"Source ID        : Aravis-Fake-GV01\n", "Data-id          : 3-14-8-512-512\n",
          "Stream indices   : 1\n", "Timebase         : 1/1000000\n", "PixelFormat      : PIX_FMT_GRAY8\n",
          "IsKeyFrame       : TRUE\n", "Width            : 512\n"})
        EXPECT_EQ(count(fetched.output, line), 1u) << line << fetched.output;
    EXPECT_EQ(fetched.output.find("No image was captured:"), std::string::npos);

    // For a name that matches no camera, the message repeats the name and then lists the cameras
    // that are there.
    const auto missed = run_service(folder.path(), {"--arv-fetch", "No-Such-Camera", pictures.string()});
    EXPECT_NE(missed.output.find("No image was captured:No-Such-Camera\nAravis-Fake-GV01\n"),
              std::string::npos)
        << missed.output;

    const fs::path xml = folder.path() / "camera.xml";
    const auto stored = run_service(folder.path(), {"--arv-xml", "Aravis-Fake-GV01", xml.string()});
    const auto text = file_text(xml);
    // The reported size is compared with the bytes read back from the stored file, so the printed
    // number and the file have to agree.
    EXPECT_NE(stored.output.find("Xml\n size: " + std::to_string(text.size()) +
                                 "\n location: " + xml.string() + "\n"),
              std::string::npos)
        << stored.output;
    // arv-tool writes the document and a line end of its own.
    const auto oracle = command_output_lines("arv-tool-0.8 -n Aravis-Fake-GV01 genicam 2>/dev/null");
    // Rebuilds arv-tool's output from its lines, with a line end after each. Its standard error is
    // dropped in this call, while the other calls merge it, because a stray message would become
    // part of the expected document.
    std::string expected;
    for (const auto& line : oracle)
        expected += line + "\n";
    // Makes sure that the comparison below is made on a document of real size and not on two
    // nearly empty texts.
    ASSERT_GT(text.size(), 1000u);
    EXPECT_EQ(text + "\n", expected);
}

// The access modes that arv-tool-0.8 lists for the camera's features, by name.
std::map<std::string, std::string> oracle_access_modes()
{
    // The first group of the expression is the mode and the second the feature's name, so a line
    // containing ": [RW] 'Width'" becomes the entry Width -> RW. Lines without a mode in brackets
    // do not match and are passed over.
    std::map<std::string, std::string> modes;
    const std::regex entry(R"(: \[(RO|RW|WO)\] '([A-Za-z0-9_]+)')");
    for (const auto& line : command_output_lines("arv-tool-0.8 -n Aravis-Fake-GV01 features 2>&1"))
    {
        std::smatch match;
        if (std::regex_search(line, match, entry))
            modes[match[2]] = match[1];
    }
    return modes;
}

// The access line of every feature in a listing: the feature's name (the
// first word of the line that names it) to what follows "access mode:".
std::map<std::string, std::string> listed_access_modes(const std::string& listing)
{
    // Without the heading, find returns npos; std::min turns that into the text's size, substr
    // gives an empty string and the map stays empty. Passing npos to substr directly would throw.
    std::map<std::string, std::string> modes;
    std::istringstream in(listing.substr(std::min(listing.size(), listing.find("List features/categories"))));
    std::string name;
    const std::string access = " access mode:";
    for (std::string line; std::getline(in, line);)
    {
        // Access lines start with a space, so they never replace the remembered name. For "Width
        // ..." followed by " access mode:RO/RW", the first line sets name to Width and the second
        // stores Width -> "RO/RW". The heading itself sets name to "List", until the next line
        // that does not start with a space. A feature listed twice keeps its last access line.
        if (line.rfind(access, 0) == 0)
            modes[name] = line.substr(access.size());
        else if (!line.empty() && line[0] != ' ')
            name = line.substr(0, line.find(' '));
    }
    return modes;
}

TEST(Aravis_tools, print_the_feature_records_while_the_device_lives)
{
    run_in_own_namespace("Aravis_tools_inside.access_lines_agree_with_arv_tool");
}

TEST(Aravis_tools_inside, access_lines_agree_with_arv_tool)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    Temporary_folder folder;
    // Taken once, before any tool has run. The two fatal checks after it show that the listing was
    // understood, with one readable and writable feature and one that can only be written; at()
    // throws if a name is absent.
    const auto oracle = oracle_access_modes();
    ASSERT_EQ(oracle.at("ExposureTimeAbs"), "RW");
    ASSERT_EQ(oracle.at("AcquisitionStart"), "WO");

    struct Case
    {
        std::vector<std::string> arguments;
        // The names that have to appear in the output. Others may appear too, as when a category
        // is listed, and are then compared with the oracle like the named ones.
        std::vector<std::string> listed;
    };
    // Covers each tool that prints feature records, for one feature, several features, a whole
    // category and after a write. The cases run in this order against one camera, so the width set
    // to 256 is back at 512 after the last.
    const std::vector<Case> cases{
        {{"--arv-feat", "Aravis-Fake-GV01", "ExposureTimeAbs"}, {"ExposureTimeAbs"}},
        {{"--arv-feat", "Aravis-Fake-GV01", "SensorWidth", "PixelFormat"}, {"SensorWidth", "PixelFormat"}},
        {{"--arv-list-feat", "Aravis-Fake-GV01", "AcquisitionControl"},
         {"AcquisitionMode", "AcquisitionStart", "TriggerMode", "ExposureTimeAbs"}},
        {{"--arv-set-feat", "Aravis-Fake-GV01", "Width", "256"}, {"Width"}},
        {{"--arv-ctl", "Aravis-Fake-GV01", "ExposureTimeAbs"}, {"ExposureTimeAbs"}},
        {{"--arv-ctl", "Aravis-Fake-GV01", "Width", "512"}, {"Width"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        const auto run = run_service(folder.path(), c.arguments);
        EXPECT_EQ(run.code, 0);
        // GLib, on which Aravis is built, marks failed checks on objects with the word CRITICAL on
        // standard error. Such a message fails the case even if the listing looks right.
        EXPECT_EQ(run.errors.find("CRITICAL"), std::string::npos) << run.errors;
        const auto listed = listed_access_modes(run.output);
        for (const auto& name : c.listed)
            ASSERT_EQ(listed.count(name), 1u) << name << run.output;
        for (const auto& [name, modes] : listed)
        {
            SCOPED_TRACE(name);
            // Fatal, because at() below would throw for a name that arv-tool does not know. The
            // comparison uses the part after the slash: "RO/RW" gives "RW". Without a slash, npos
            // + 1 wraps to 0 and the whole text is compared.
            ASSERT_EQ(oracle.count(name), 1u);
            // Imposed mode, then the mode Aravis reports now, as arv-tool shows it.
            EXPECT_EQ(modes.substr(modes.find('/') + 1), oracle.at(name)) << run.output;
            EXPECT_EQ(modes.find("Undefined"), std::string::npos) << run.output;
        }
    }
}

const std::string aravis_component_type = "keldo::xtn::aravis::Aravis_component";

// The component "cam" (id 1) capturing the fake camera.
std::string capturing_camera_component()
{
    // The values for stream, policy, pixel format and codec are the defaults that the discoverer
    // reports for this camera in two_cameras below. There, -1 and 0 are both shown as NONE, so
    // neither a pixel format nor a codec is forced.
    return component(1, "cam", aravis_component_type,
                     property("hardware_id", "Aravis-Fake-GV01") +
                         property("grabber_mode_policy", "capture") + property("pixel_format", "-1") +
                         property("media_codec", "0") + property("stream_index", "1"));
}

using Aravis_discovery_service = With_built_client<Recorded_camera_test>;

TEST(Aravis_discovery, reports_the_camera_to_a_client_over_zeromq)
{
    run_in_own_namespace("Aravis_discovery_service.reports_the_fake_camera");
}

TEST_F(Aravis_discovery_service, reports_the_fake_camera)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    const auto extensions = extension_copy(folder_.path() / "extensions" / "aravis", acquisition_settings);
    auto service = start({"--extensions-path", extensions.string()}, "Debug");
    // The service's own sweep at start-up may end before the client listens:
    // after it, the request is answered from its results or by a new sweep.
    const auto lines = client({"sleep:3", "request:54:1", "events:52:4"});
    // One result for each of the three commands, in their order, so the events are in the last.
    ASSERT_EQ(lines.size(), 3u);
    const auto& devices = lines[2];
    EXPECT_EQ(count(devices, aravis_component_type), 1u) << devices << service->output();
    EXPECT_TRUE(contains(devices, R"("Aravis-Fake-GV01")")) << devices;
    EXPECT_TRUE(contains(devices, "keldo::xtn::aravis::Aravis_discoverer")) << devices;
    // In a raw string, \n is a backslash and the letter n. That is how the line ends inside the
    // display text look once they are escaped in the client's JSON.
    EXPECT_TRUE(contains(devices, R"(\n *** ACQUISITIONCONTROL *** \n\n)")) << devices;
    // The six fixed definitions in order, then the features.
    std::size_t at = 0;
    for (const std::string key :
         {"\"branch\"", "\"hardware_id\"", "\"stream_index\"", "\"grabber_mode_policy\"", "\"pixel_format\"",
          "\"media_codec\"", "\"AcquisitionMode\""})
    {
        // Each search starts where the previous key was found, so a key that occurs only before
        // that point is reported as missing. This checks the order as well as the presence.
        const auto found = devices.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << devices;
        at = found;
    }
    // A clean end is part of the test: the service has to finish by itself on SIGTERM and return
    // 0.
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST(Aravis_pipeline, records_the_camera_and_answers_rpc_calls)
{
    run_in_own_namespace("Aravis_discovery_service.a_pipeline_records_and_answers_rpc_calls");
}

TEST_F(Aravis_discovery_service, a_pipeline_records_and_answers_rpc_calls)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    const auto extensions = extension_copy(folder_.path() / "extensions" / "aravis", acquisition_settings);
    const fs::path file = write_camera_pipeline(capturing_camera_component(), "camera", "target");
    // A fatal assertion inside a helper ends only the helper. This line stops the test as well if
    // writing the pipeline has failed.
    ASSERT_FALSE(HasFailure());
    auto service = start({"--extensions-path", extensions.string(), "--v2-cmp-search-path",
                          built_program("keldo_plugins").string()});
    // The steps depend on each other: the pipeline is set, request 50 is accepted, and the running
    // state is awaited before request 63 is sent. Only then are recorded items waited for.
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
        << service->output();
    ASSERT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])")) << service->output();
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_RUNNING")")) << service->output();
    ASSERT_TRUE(contains(client({"request:63:3"})[0], R"("errors": [])")) << service->output();
    // Three items show that data keeps coming. Waiting for them also means that the calls below
    // reach a component that is already capturing.
    ASSERT_TRUE(wait_until([&] { return recorded().size() >= 3; }, std::chrono::seconds(20)))
        << service->output();

    // What the component offers follows the settings of the copied extension: the enabled category
    // brings in AcquisitionMode, while Width, which is not in it, stays out.
    const auto capabilities = client({"rpc:4:cam:get_capabilities"})[0];
    EXPECT_TRUE(contains(capabilities, "\"show_category\"")) << capabilities;
    EXPECT_TRUE(contains(capabilities, "\"AcquisitionMode\"")) << capabilities;
    EXPECT_FALSE(contains(capabilities, "\"Width\"")) << capabilities;
    // The value is written while the camera is streaming. It is then checked from two sides:
    // arv-tool-0.8 reads it from the camera, and the service's own output has to mention the
    // request.
    client({"rpc:5:cam:set:ExposureTimeAbs,20000"});
    const auto exposure =
        command_output_lines("arv-tool-0.8 -n Aravis-Fake-GV01 control ExposureTimeAbs 2>&1");
    ASSERT_FALSE(exposure.empty());
    EXPECT_TRUE(contains(exposure.back(), "20000")) << exposure.back();
    // The service's output arrives at its own pace, so the line is waited for. The text stops
    // after "rep: " and leaves open how the reported value is written.
    EXPECT_TRUE(wait_until([&] { return contains(service->output(), "ExposureTimeAbs: req: 20000  rep: "); },
                           std::chrono::seconds(5)))
        << service->output();

    // The recorded file is read only after both requests have been sent and the service has
    // exited, so nothing is still writing to it.
    client({"request:64:6", "request:53:7"});
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    // "<codec> <pixel format> <size> <streams> <time formats> <utc-equal> <bytes>".
    const auto lines =
        command_output_lines(std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_FRAME_SUMMARY + " " +
                             KELDO_TEST_PROTO_ROOT + " " + data_file().string() + " 2>&1");
    // Standard error is merged into the lines, so an error of the Python script also turns up here
    // and fails the comparison of fields below.
    ASSERT_GE(lines.size(), 3u);
    for (const auto& line : lines)
    {
        std::istringstream fields(line);
        std::string codec, pixel, size, streams, formats, equal, bytes;
        fields >> codec >> pixel >> size >> streams >> formats >> equal >> bytes;
        // All fields but the time formats are compared; those are read just to get past them. The
        // byte count follows from the picture: 512 x 512 at one byte for each pixel is 262144.
        EXPECT_EQ(codec + " " + pixel + " " + size + " " + streams + " " + equal + " " + bytes,
                  "CODEC_ID_RAWVIDEO PIX_FMT_GRAY8 512x512 1 yes 262144")
            << line;
    }
}

TEST(Aravis_pipeline, a_call_to_a_vanished_camera_holds_no_other_control_request)
{
    run_in_own_namespace("Aravis_discovery_service.a_vanished_camera_holds_no_control_request");
}

TEST_F(Aravis_discovery_service, a_vanished_camera_holds_no_control_request)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    const auto extensions = extension_copy(folder_.path() / "extensions" / "aravis", acquisition_settings);
    const fs::path file = folder_.path() / "camera.kdp";
    // This pipeline holds the camera component alone, with nothing that records, since the test is
    // about control requests.
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(capturing_camera_component())), file));
    auto service = start({"--extensions-path", extensions.string()});
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
        << service->output();
    ASSERT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])")) << service->output();
    // Repeats the call until the component offers a feature of the camera. That shows the camera
    // was reached before it is taken away; otherwise the later error could stem from a camera that
    // was never opened.
    ASSERT_TRUE(wait_until([&]
                           { return contains(client({"rpc:3:cam:get_capabilities"})[0], "AcquisitionMode"); },
                           std::chrono::seconds(10)))
        << service->output();

    // The camera goes; a write to it is pending while a second client pings.
    camera.kill();
    // The client call blocks until its answer is there, so it gets a thread of its own;
    // std::launch::async rules out deferring it to get(). If an assertion below ends the test
    // early, the destructor of the future still waits for the call, which uses locals by
    // reference.
    auto pending =
        std::async(std::launch::async, [&] { return client({"rpc:4:cam:set:ExposureTimeAbs,30000"})[0]; });
    // The sleep gives the write time to reach the service first. It yields result 0, and the
    // ping's answer is result 1.
    const auto ping = client({"sleep:1", "timed_ping:5"})[1];
    std::smatch seconds;
    // The match refers to characters inside ping, so ping has to be a named string that lives as
    // long as seconds is read.
    ASSERT_TRUE(std::regex_search(ping, seconds, std::regex(R"("seconds": ([0-9.]+))"))) << ping;
    EXPECT_LT(std::stod(seconds[1]), 1.0) << ping << service->output();
    EXPECT_TRUE(contains(ping, R"("response_to": 5)")) << ping;
    // The call itself fails with its error, and goes on.
    const auto set = pending.get();
    EXPECT_TRUE(contains(set, "Genicam Component 'cam': Exception in RPC method 'set': the camera has not "
                              "answered the write of 'ExposureTimeAbs' within 200 ms"))
        << set;

    // After the failed write, the service still has to accept a further control request and then
    // end normally.
    EXPECT_TRUE(contains(client({"request:53:6"})[0], R"("errors": [])")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST(Aravis_pipeline, a_camera_away_at_the_start_streams_once_it_is_back)
{
    run_in_own_namespace("Aravis_discovery_service.a_camera_away_at_the_start_streams_once_it_is_back");
}

// The camera is unplugged when the pipeline is set and started: the
// component says so once, as an Error, and opens it again at the pace of a
// lost camera; plugged in, it records, with no stop and start in between.
TEST_F(Aravis_discovery_service, a_camera_away_at_the_start_streams_once_it_is_back)
{
    INSIDE_ONLY();
    // Held by pointer, so that the camera can be replaced during the test. It has to be listed
    // once before it is killed, which shows that a camera started this way can be found at all.
    auto camera = std::make_unique<Fake_gv_camera>();
    ASSERT_TRUE(fake_camera_listed());
    camera->kill();
    const auto extensions = extension_copy(folder_.path() / "extensions" / "aravis", acquisition_settings);
    const fs::path pipeline = write_camera_pipeline(capturing_camera_component());
    auto service = start({"--extensions-path", extensions.string(), "--v2-cmp-search-path",
                          built_program("keldo_plugins").string()});
    ASSERT_TRUE(accepted("set_pipeline:1:" + pipeline.string())) << service->output();
    // The missing camera must not keep the pipeline from its states: it becomes initialised, and
    // then running, with nothing to open.
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    ASSERT_TRUE(accepted("request:50:2")) << service->output();
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_RUNNING")")) << service->output();
    ASSERT_TRUE(accepted("request:63:3")) << service->output();
    const std::string away = "Genicam Component 'cam': the camera 'Aravis-Fake-GV01' cannot be opened";
    // The message has to be seen before the pause below, so that the attempts made during the
    // pause come after the first report.
    EXPECT_TRUE(service->wait_for_output(away)) << service->output();
    // Some attempts fail before the camera is back: they are not told again.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // The new camera is constructed before the assignment destroys the old object, whose camera
    // was killed at the start of the test.
    camera = std::make_unique<Fake_gv_camera>();
    EXPECT_TRUE(wait_until([&] { return recorded().size() >= 3; }, std::chrono::seconds(10)))
        << service->output();
    EXPECT_TRUE(accepted("request:64:4"));
    EXPECT_TRUE(accepted("request:53:5")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    // Taken after the service has exited, so the count covers its whole run, including the time
    // after the camera came back.
    const std::string output = service->output();
    std::size_t told = 0;
    for (auto at = output.find(away); at != std::string::npos; at = output.find(away, at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << output;
}

// Reports of the discoverer in this process, parsed.
std::vector<pbd::DiscoveredDeviceMessage> discover(res::Discoverer& discoverer)
{
    std::vector<pbd::DiscoveredDeviceMessage> found;
    // The callback stores into a local vector by reference, so the discoverer must have made its
    // last call by the time discover returns.
    discoverer.discover(
        [&](const res::Discoverer::Device_message& message)
        {
            // Keeping the result in a variable holds it alive for both loops; as a temporary
            // inside the range expression it could be gone before the first pass. The devices are
            // copied into found and so do not depend on the message afterwards.
            const auto read = message->read();
            for (const auto& event : read->events())
                for (const auto& device : event.discovereddeviceevent().devices())
                    found.push_back(device);
        });
    return found;
}

TEST(Aravis_discovery, reports_each_camera_in_list_order_with_its_properties)
{
    run_in_own_namespace("Aravis_discovery_inside.two_cameras");
}

TEST(Aravis_discovery_inside, two_cameras)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    Temporary_folder folder;
    // Loads a copy with its own settings into this process, in place of starting the service. The
    // fake interface enabled below is thereby in the same process as the discoverer.
    auto& extension = loaded_extension(extension_copy(folder.path() / "aravis", acquisition_settings));
    auto factory =
        dynamic_cast<xtn::cap::disco::Extension_with_discoverer_factory&>(extension).discoverer_factory();
    // The fake interface has to be enabled before the device list is updated, or the list would
    // lack the in-library device. The two ids are then the reference, in content and order, for
    // the discoverer's reports.
    ext::aravis::Aravis_context::enable_fake_interface();
    ext::aravis::Aravis_context context;
    context.update_device_list();
    const auto ids = context.device_ids();
    ASSERT_EQ(ids.size(), 2u);

    const auto devices = discover(*factory->create_discoverers().at(0));
    ASSERT_EQ(devices.size(), 2u);
    for (std::size_t i = 0; i < devices.size(); ++i)
    {
        SCOPED_TRACE(ids[i]);
        const auto& device = devices[i];
        EXPECT_EQ(device.grabbertype(), aravis_component_type);
        EXPECT_EQ(device.deviceid(), ids[i]);
        EXPECT_EQ(device.discovererid(), "keldo::xtn::aravis::Aravis_discoverer");
        EXPECT_EQ(device.displayinfo().rfind("\n *** ACQUISITIONCONTROL *** \n\n", 0), 0u)
            << device.displayinfo();
        // Named by the device id, so that the device service passes the report on.
        EXPECT_EQ(device.grabbername(), ids[i]);
        EXPECT_EQ(device.properties_size(), 0);
        // More than six means that at least one feature of the camera follows the fixed
        // definitions. It also makes the indexes 0 to 5 used below valid.
        ASSERT_GT(device.propertydefinitions_size(), 6);
        const std::vector<std::pair<std::string, std::string>> fixed{
            {"branch", "0"},        {"hardware_id", ids[i]},
            {"stream_index", "1"},  {"grabber_mode_policy", "capture"},
            {"pixel_format", "-1"}, {"media_codec", "0"}};
        for (std::size_t k = 0; k < fixed.size(); ++k)
        {
            const auto& definition = device.propertydefinitions(static_cast<int>(k));
            EXPECT_EQ(definition.id(), fixed[k].first);
            EXPECT_EQ(definition.defaultvalue(), fixed[k].second) << definition.ShortDebugString();
        }
        EXPECT_EQ(device.propertydefinitions(4).name(), "Force Pixel Format");
        EXPECT_EQ(device.propertydefinitions(5).name(), "Force Media Codec");
        // Every value of the two tables, ascending, each shown by its name.
        for (const int k : {4, 5})
        {
            const auto& choices = device.propertydefinitions(k);
            ASSERT_GT(choices.validvalues_size(), 100);
            EXPECT_EQ(choices.validvalues_size(), choices.validvaluenames_size());
            // The values are strings and are compared as numbers: as text, "10" would come before
            // "9". Strictly ascending order also rules out duplicates. Values and names belong
            // together by index, hence the equal sizes above.
            for (int v = 1; v < choices.validvalues_size(); ++v)
                EXPECT_LT(std::stoi(choices.validvalues(v - 1)), std::stoi(choices.validvalues(v)));
        }
        EXPECT_EQ(device.propertydefinitions(4).validvalues(0), "-1");
        EXPECT_EQ(device.propertydefinitions(4).validvaluenames(0), "NONE");
        EXPECT_EQ(device.propertydefinitions(5).validvalues(0), "0");
        EXPECT_EQ(device.propertydefinitions(5).validvaluenames(0), "NONE");
        // The features' positions after the fixed definitions are not prescribed here, so the
        // whole list is searched for AcquisitionMode.
        bool acquisition_mode = false;
        for (const auto& definition : device.propertydefinitions())
            acquisition_mode = acquisition_mode || definition.id() == "AcquisitionMode";
        EXPECT_TRUE(acquisition_mode);
    }
}

} // namespace
} // namespace keldo::test
