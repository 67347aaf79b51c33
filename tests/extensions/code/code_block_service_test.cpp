// The Code Block extension in the real keldo_system_service: its discoverer
// answering DISCOVER_DEVICES for a tree of libraries, a pipeline whose Code
// Block runs the pass-through library, started, stopped, replaced by a new
// pipeline and started again, and libraries loaded only from the folders of
// "--code-block-shared-library-path", never from what clients wrote.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/environment_variable.h"
#include "support/file_text.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

// The tests use this folder in two ways: most copy single libraries out of it under new names,
// while the pipeline test hands the folder itself to the service as a search path.
const fs::path libraries = KELDO_TEST_CODE_BLOCK_LIBRARY_DIR;
// Serves both as the component type in the pipelines sent and as the text counted in the device
// list, so both must keep the same spelling.
const std::string code_block_type = "keldo::cmp::plg::code::Code_block";

class Code_block_service : public Controlled_service_test
{
  protected:
    Code_block_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // Takes the list by value and puts the extension option in front, so the caller's options keep
    // their order behind it. An empty list still gives a service with the extension, which the
    // test without library folders relies on.
    std::vector<std::string> with_extension(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--extensions-path", KELDO_TEST_CODE_EXTENSION_DIR});
        return arguments;
    }

    // Counts overlapping matches too, because the search resumes one character after the last hit:
    // "aa" is found twice in "aaa". The part must not be empty, since an empty text matches at
    // every position.
    static std::size_t count(const std::string& text, const std::string& part)
    {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

TEST_F(Code_block_service, discovers_libraries_below_its_search_paths)
{
    // Two usable libraries lie at different depths, so the search has to descend. The third lacks
    // a mandatory function and the text file is no library; neither may turn up as a device.
    const fs::path root = folder_.path() / "blocks";
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "c");
    fs::copy_file(libraries / "cb_pass_through.so", root / "a" / "b" / "pass.so");
    fs::copy_file(libraries / "cb_open_fails.so", root / "a" / "plain.so");
    fs::copy_file(libraries / "cb_read_missing.so", root / "c" / "broken.so");
    std::ofstream(root / "c" / "notes.txt") << "not a library\n";

    auto service = start(with_extension({"--code-block-shared-library-path", root.string()}), "Debug");
    // A sweep ends at the latest after its 30 s wait for a discoverer.
    const auto lines = client({"request:54:1", "wait_event:61:60", "events:52:1"});
    // The client's answers come in the order of its commands, so index 1 is the wait and index 2
    // the events. The wait has to come between the other two, or the events could be read before
    // the sweep has ended.
    EXPECT_TRUE(contains(lines[1], "true")) << lines[1];
    const std::string& devices = lines[2];
    EXPECT_EQ(count(devices, code_block_type), 2u) << devices;
    EXPECT_TRUE(contains(devices, "Pass Through")) << devices;
    // The doubled backslashes match a literal backslash and n, as line breaks are escaped in the
    // client's output. A real line break would not match.
    EXPECT_TRUE(contains(devices, "Shared library information:\\n\\nCopies its input frames.")) << devices;
    // Here the expected name is the stem of the copied file, plain.so, whereas pass.so is listed
    // as "Pass Through", which its file name could not supply.
    EXPECT_TRUE(contains(devices, "\"plain\"")) << devices;
    EXPECT_TRUE(contains(devices, (root / "a" / "b" / "pass.so").string())) << devices;
    EXPECT_FALSE(contains(devices, "broken")) << devices;

    const std::string output = service->output();
    EXPECT_EQ(count(output, "Code Block discoverer: Found 2 Code Block shared libraries."), 1u) << output;
    // The message holds the resolved path, so the expected one goes through canonical; otherwise a
    // symbolic link above the test folder would break the match. The device list above is compared
    // with the path as it was configured.
    EXPECT_TRUE(
        contains(output, "Code Block discoverer: Error loading shared library: keldo::xtn::code: Mandatory "
                         "function 'keldo_code_block_read' is missing in Code Block shared library '" +
                             fs::canonical(root / "c" / "broken.so").string() + "'."))
        << output;
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Code_block_service, a_pipeline_runs_the_library_and_a_new_pipeline_replaces_it)
{
    const fs::path log = folder_.path() / "library.log";
    // Has to be set before the service starts, because a process gets its environment at launch.
    // The library running inside the service writes its calls to this file.
    const Environment_variable library_log("KELDO_TEST_CODE_BLOCK_LOG", log.string());
    const fs::path library = libraries / "cb_pass_through.so";
    const fs::path file = folder_.path() / "code.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(
            component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "50")) +
            component(2, "signal", "keldo::cmp::msg::Signal_generator") +
            component(3, "cb", code_block_type, property("code_block_shared_library", library.string())) +
            connection(1, "output", 2, "clk") + connection(2, "output", 3, "data_input_0"))),
        file));
    auto service = start(with_extension({"--code-block-shared-library-path", libraries.string()}));
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"));
    ASSERT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])"));
    // Every signal sample is one input message and one read cycle.
    ASSERT_TRUE(wait_until([&] { return count(file_text(log), "read 1") > 5; }, std::chrono::seconds(20)))
        << file_text(log);
    ASSERT_TRUE(contains(client({"request:53:3"})[0], R"("errors": [])"));
    ASSERT_TRUE(contains(client({"set_pipeline:4:" + file.string()})[0], R"("errors": [])"));
    ASSERT_TRUE(contains(client({"request:50:5"})[0], R"("errors": [])"));
    // The log runs on across both pipelines, so the second start is seen as a total of two. The
    // first run's lines must therefore survive the replacement.
    ASSERT_TRUE(wait_until([&] { return count(file_text(log), "start 1") == 2; }, std::chrono::seconds(20)))
        << file_text(log);
    client({"request:53:6"});
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    // The log is read after the service has exited, so no more lines can be added. Reads are
    // dropped because their number depends on timing; the remaining calls have a fixed order.
    std::vector<std::string> calls;
    std::istringstream lines(file_text(log));
    for (std::string line; std::getline(lines, line);)
        if (line != "read 1")
            calls.push_back(line);
    // Cuts off whatever the final stop logs after the second start. If fewer than six calls were
    // logged, the list is padded with empty strings, so the comparison fails and prints them.
    calls.resize(6);
    // The first "close 1" must stand before the second "open 1": the old block is closed before
    // its replacement opens the library.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"open 1", "start 1", "stop 1", "close 1", "open 1", "start 1"}));
    EXPECT_TRUE(contains(service->output(), "Code Block 'cb': Shared library '" +
                                                fs::canonical(library).string() +
                                                "': Loaded shared library."))
        << service->output();
}

// A pipeline of one Code Block whose "Shared Library" is the text.
pb::controlmessages::v1::Pipeline code_block_pipeline(const std::string& library)
{
    // The text is passed on unchanged, so callers can try an absolute path, a relative path or a
    // bare file name.
    return parse_pipeline(
        v2_pipeline(component(1, "cb", code_block_type, property("code_block_shared_library", library))));
}

// SET_DATA_CONTENT puts a library into the user-data folder, and SET_PIPELINE
// names it in a Code Block: its code never runs, and the refusal is logged.
// The same library in the configured folder (whose name holds a blank) runs.
TEST_F(Code_block_service, a_library_written_as_data_content_never_runs)
{
    namespace v1 = pb::controlmessages::v1;
    const fs::path blocks = folder_.path() / "Code Blocks";
    fs::create_directories(blocks);
    fs::copy_file(libraries / "cb_marker.so", blocks / "marker.so");
    // Only the path is chosen here; the file does not exist yet. It appears when code of the
    // marker library runs, so its presence is the evidence in the checks below.
    const fs::path marker = folder_.path() / "marker";
    const Environment_variable marker_name("KELDO_TEST_CODE_BLOCK_MARKER", marker.string());
    auto service = start(with_extension({"--code-block-shared-library-path", blocks.string()}));
    Control_requests requests(control(), 10000);
    // State changes wait for the one before them; a start may answer the
    // refusal as its error.
    Checked_control_requests changes(control(), 10000);

    const fs::path payload =
        folder_.path() / "appdata" / "Keldo Works" / "keldo_system_service" / "user_data" / "payload.so";
    const auto written = requests.request(
        v1::SET_DATA_CONTENT,
        [&](v1::RequestBase& request)
        {
            auto* content = request.MutableExtension(v1::SetDataContentRequestMessage::SetDataContentRequest)
                                ->add_datacontent();
            content->set_type(v1::USER_DATA);
            content->set_id(payload.string());
            content->set_data(file_text(libraries / "cb_marker.so"));
        });
    ASSERT_EQ(written.response().errors_size(), 0) << written.DebugString();
    // Without this check a write that stored nothing would also end in a library that is not
    // loaded, and the refusals below would prove little.
    ASSERT_TRUE(fs::exists(payload));

    // The service output keeps growing, so each pass needs a higher total: one refusal for the
    // absolute path, two after the relative one. A fixed limit of one would let the second pass
    // succeed on the first message.
    std::size_t refused = 0;
    // The second text climbs out of "Code Blocks" with ".." and comes down to the same payload, so
    // joining a name to the configured folder must not be enough to get it loaded.
    for (const std::string& library :
         {payload.string(), std::string("../appdata/Keldo Works/keldo_system_service/user_data/payload.so")})
    {
        changes.set_pipeline(code_block_pipeline(library));
        // Start and stop go through the unchecked requests here, since an error reply is allowed
        // for a refused library. The permitted library further down uses the checked ones.
        requests.request(v1::START_PIPELINE);
        ++refused;
        EXPECT_TRUE(wait_until([&] { return count(service->output(), "; it is not loaded.") >= refused; },
                               std::chrono::seconds(10)))
            << service->output();
        requests.request(v1::STOP_PIPELINE);
        EXPECT_FALSE(fs::exists(marker)) << library;
    }
    EXPECT_TRUE(contains(service->output(), "Shared library '" + payload.string() +
                                                "' is not inside a folder of the option "
                                                "'--code-block-shared-library-path'; it is not loaded."))
        << service->output();

    // A bare file name is found in the configured folder. This run also shows that the library
    // does create the marker, which gives the earlier checks for its absence their meaning.
    changes.set_pipeline(code_block_pipeline("marker.so"));
    changes.request(v1::START_PIPELINE);
    EXPECT_TRUE(wait_until([&] { return fs::exists(marker); }, std::chrono::seconds(10)))
        << service->output();
    changes.request(v1::STOP_PIPELINE);
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

// Without the option no library loads, and the Error names the option.
TEST_F(Code_block_service, without_library_folders_no_library_loads)
{
    const fs::path marker = folder_.path() / "marker";
    const Environment_variable marker_name("KELDO_TEST_CODE_BLOCK_MARKER", marker.string());
    auto service = start(with_extension({}));
    Control_requests requests(control(), 10000);
    Checked_control_requests changes(control(), 10000);
    // The absolute path names an existing library, so the refusal comes from the absent option and
    // not from a missing file.
    changes.set_pipeline(code_block_pipeline((libraries / "cb_marker.so").string()));
    requests.request(pb::controlmessages::v1::START_PIPELINE);
    EXPECT_TRUE(wait_until(
        [&]
        {
            return contains(service->output(), "Code Block 'cb': No Code Block library is loaded without the "
                                               "option '--code-block-shared-library-path'");
        },
        std::chrono::seconds(10)))
        << service->output();
    EXPECT_FALSE(fs::exists(marker));
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

// A library folder that is, holds or lies in a folder that data-content
// requests write ends the start with a security error and exit code 1.
TEST_F(Code_block_service, refuses_data_content_folders_as_library_folders)
{
    const fs::path appdata = folder_.path() / "appdata";
    const fs::path data = appdata / "Keldo Works" / "keldo_system_service";
    // The cases in order: the user-data folder itself, a folder inside it, a folder above it, and
    // the folder given as "--v2-data-content".
    for (const fs::path& folder : {data / "user_data", data / "user_data" / "blocks", appdata / "Keldo Works",
                                   folder_.path() / "content"})
    {
        // The process is launched directly, with its own arguments and APPDATA, because it is
        // expected to end by itself. The folder "fine" comes first in the list, so one acceptable
        // entry must not hide a refused one after it.
        Service_process service(built_program("keldo_system_service"),
                                {"--extensions-path", KELDO_TEST_CODE_EXTENSION_DIR, "--v2-data-content",
                                 (folder_.path() / "content").string(), "--code-block-shared-library-path",
                                 (folder_.path() / "fine").string(), folder.string()},
                                folder_.path(), {{"APPDATA", appdata.string()}});
        // No signal is sent, so the exit code is the service's own decision.
        EXPECT_EQ(service.wait_for_exit(), 1) << folder << service.output();
        EXPECT_TRUE(contains(service.output(), "Security error, Keldo System V2 is terminated. The folder '" +
                                                   folder.string() +
                                                   "' of '--code-block-shared-library-path'"))
            << service.output();
    }
}

} // namespace
} // namespace keldo::test
