// The Code Block extension in the real keldo_system_service: its discoverer
// answering DISCOVER_DEVICES for a tree of libraries, and a pipeline whose
// Code Block runs the pass-through library, started, stopped, replaced by a
// new pipeline and started again.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/controlled_service_test.h"
#include "support/environment_variable.h"
#include "support/file_text.h"
#include "support/pipeline_text.h"
#include "support/service_process.h"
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

const fs::path libraries = KELDO_TEST_CODE_BLOCK_LIBRARY_DIR;
const std::string code_block_type = "keldo::cmp::plg::code::Code_block";

class Code_block_service : public Controlled_service_test
{
  protected:
    Code_block_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    std::vector<std::string> with_extension(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--extensions-path", KELDO_TEST_CODE_EXTENSION_DIR});
        return arguments;
    }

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
    EXPECT_TRUE(contains(lines[1], "true")) << lines[1];
    const std::string& devices = lines[2];
    EXPECT_EQ(count(devices, code_block_type), 2u) << devices;
    EXPECT_TRUE(contains(devices, "Pass Through")) << devices;
    EXPECT_TRUE(contains(devices, "Shared library information:\\n\\nCopies its input frames.")) << devices;
    EXPECT_TRUE(contains(devices, "\"plain\"")) << devices;
    EXPECT_TRUE(contains(devices, (root / "a" / "b" / "pass.so").string())) << devices;
    EXPECT_FALSE(contains(devices, "broken")) << devices;

    const std::string output = service->output();
    EXPECT_EQ(count(output, "Code Block discoverer: Found 2 Code Block shared libraries."), 1u) << output;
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
    auto service = start(with_extension({}));
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"));
    ASSERT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])"));
    // Every signal sample is one input message and one read cycle.
    ASSERT_TRUE(wait_until([&] { return count(file_text(log), "read 1") > 5; }, std::chrono::seconds(20)))
        << file_text(log);
    ASSERT_TRUE(contains(client({"request:53:3"})[0], R"("errors": [])"));
    ASSERT_TRUE(contains(client({"set_pipeline:4:" + file.string()})[0], R"("errors": [])"));
    ASSERT_TRUE(contains(client({"request:50:5"})[0], R"("errors": [])"));
    ASSERT_TRUE(wait_until([&] { return count(file_text(log), "start 1") == 2; }, std::chrono::seconds(20)))
        << file_text(log);
    client({"request:53:6"});
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    std::vector<std::string> calls;
    std::istringstream lines(file_text(log));
    for (std::string line; std::getline(lines, line);)
        if (line != "read 1")
            calls.push_back(line);
    calls.resize(6);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"open 1", "start 1", "stop 1", "close 1", "open 1", "start 1"}));
    EXPECT_TRUE(contains(service->output(), "Code Block 'cb': Shared library '" +
                                                fs::canonical(library).string() +
                                                "': Loaded shared library."))
        << service->output();
}

} // namespace
} // namespace keldo::test
