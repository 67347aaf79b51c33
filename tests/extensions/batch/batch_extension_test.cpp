// The Batch extension's options and command-line modes, called as the host
// calls them with the parsed options.
#include "batch_extension.h"

#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/xtn/capability_names.h"

#include "support/data/recording_files.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"

#include <boost/program_options/parsers.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>

namespace keldo::xtn::batch
{
namespace
{

namespace po = boost::program_options;

po::variables_map parse(Batch_extension& extension, std::vector<std::string> arguments)
{
    po::options_description all;
    all.add(extension.options_description());
    all.add(lyr::msg::system_v2::system_v2_option_group());
    std::vector<const char*> argv{"service"};
    for (const auto& a : arguments)
        argv.push_back(a.c_str());
    po::variables_map variables;
    po::store(po::parse_command_line(static_cast<int>(argv.size()), argv.data(), all), variables);
    po::notify(variables);
    return variables;
}

TEST(Batch_extension, offers_its_capabilities_and_options_group)
{
    Batch_extension extension;
    EXPECT_EQ(extension.name(), "keldo::xtn::batch::Batch_extension");
    for (const auto& name :
         {cap::names::application_info(), cap::names::program_options(), cap::names::runnable_factory()})
        EXPECT_TRUE(extension.has_capability(name)) << name;
    std::ostringstream help;
    help << extension.options_description();
    EXPECT_EQ(help.str().rfind("Batch extension:", 0), 0u) << help.str();
    std::vector<std::string> keys;
    const auto group = extension.options_description();
    for (const auto& option : group.options())
        keys.push_back(option->long_name());
    EXPECT_EQ(keys, (std::vector<std::string>{"batch-src-folder", "batch-dst-folder", "batch-filename",
                                              "batch-pipeline-file", "batch-run", "batch-list-files",
                                              "batch-server", "batch-queue"}));
    EXPECT_THROW(extension.set_application_info(nullptr), Invalid_pointer);
    EXPECT_EQ(extension.runnable_factory()->count(), 1u);
}

TEST(Batch_extension, the_runnable_drives_the_service_it_lives_in)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string endpoint;
    };
    for (const auto& c : {Case{{"--v2-ser-net-url", "tcp://*:5000"}, "tcp://localhost:5000"},
                          Case{{"--v2-ser-net-url", "tcp://127.0.0.1:7000"}, "tcp://127.0.0.1:7000"},
                          Case{{"--batch-queue"}, "tcp://localhost:12345"}})
    {
        Batch_extension extension;
        EXPECT_EQ(extension.process(parse(extension, c.arguments)), std::nullopt);
        auto factory = std::dynamic_pointer_cast<Batch_runnable_factory>(extension.runnable_factory());
        ASSERT_TRUE(factory);
        EXPECT_EQ(factory->server_endpoint(), c.endpoint) << c.arguments[0];
    }
}

TEST(Batch_extension, command_line_modes_end_the_program)
{
    const int port = test::free_loopback_port_pair();
    struct Case
    {
        std::vector<std::string> arguments;
        int code;
        std::string printed;
    };
    for (const auto& c : {
             // The job has no files: an error, and nothing is listed.
             Case{{"--batch-run", "--batch-list-files", "--batch-src-folder", "/nonexistent"}, 1, ""},
             Case{{"--batch-list-files", "--batch-src-folder", "/nonexistent"}, 0, "\n"},
             // Nobody takes the queued job.
             Case{{"--batch-run", "--batch-queue", "--batch-server",
                   "tcp://127.0.0.1:" + std::to_string(port)},
                  1,
                  "Server: tcp://127.0.0.1:" + std::to_string(port)},
         })
    {
        Batch_extension extension;
        std::ostringstream captured;
        auto* previous = std::cout.rdbuf(captured.rdbuf());
        const auto code = extension.process(parse(extension, c.arguments));
        std::cout.rdbuf(previous);
        EXPECT_EQ(code, c.code) << c.arguments[1];
        if (c.printed.empty() || c.printed == "\n")
            EXPECT_EQ(captured.str(), c.printed) << c.arguments[1];
        else
            EXPECT_NE(captured.str().find(c.printed), std::string::npos) << captured.str();
    }
}

// A template whose length field says 2^31 bytes or more is refused like any
// bad file: the program ends with 1 and says why, instead of aborting.
TEST(Batch_extension, a_template_with_an_impossible_length_ends_the_run_with_its_error)
{
    test::Temporary_folder folder;
    std::filesystem::create_directories(folder.path() / "src" / "rec");
    test::write_file(folder.path() / "src" / "rec" / "cam.idx", "index");
    const auto bad = folder.path() / "bad.kdp";
    test::write_file(bad, std::string("\x00\x00\x00\x80", 4) + "rest");
    test::Service_process run(test::built_program("keldo_system_service"),
                              {"--log-to-stdout", "Info", "--batch-run", "--batch-src-folder",
                               (folder.path() / "src").string(), "--batch-dst-folder", folder.path().string(),
                               "--batch-pipeline-file", bad.string(), "--batch-server",
                               "tcp://127.0.0.1:" + std::to_string(test::free_loopback_port_pair())},
                              folder.path(), {{"APPDATA", (folder.path() / "appdata").string()}});
    EXPECT_EQ(run.wait_for_exit(), 1) << run.output();
    EXPECT_NE(
        run.output().find("Error reading pipeline from file '" + bad.string() + "': keldo: Cast to failed."),
        std::string::npos)
        << run.output();
    EXPECT_NE(run.output().find("Single_source: Bad pipeline detected"), std::string::npos) << run.output();
}

} // namespace
} // namespace keldo::xtn::batch
