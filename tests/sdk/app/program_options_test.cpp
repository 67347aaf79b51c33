#include "keldo/app/program_options.h"

#include "keldo/build_info.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/logger.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/program_options.h"
#include "keldo/xtn/man/extension_manager.h"

#include "support/captured_log.h"
#include "support/component/fixture_extension/extension_folders.h"
#include "support/environment_variable.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <sstream>

namespace keldo::app
{
namespace
{

namespace fs = std::filesystem;

const Message_text organisation("Keldo Works");
const std::string banner = "Keldo System V2 (Dusty Delta 1.2.3)";

// Runs the options in a working directory of its own.
class Program_options_test : public ::testing::Test
{
  protected:
    Program_options_test() : appdata("APPDATA", (root.path() / "appdata").string())
    {
        fs::create_directories(root.path() / "work");
        fs::create_directories(root.path() / "no_extensions");
        previous_directory = fs::current_path();
        fs::current_path(root.path() / "work");
        info = util::app::Application_info::instance();
        pool = ext::bst::asio::Io_service_context::instance();
    }
    ~Program_options_test() override { fs::current_path(previous_directory); }

    std::optional<int> run(std::vector<std::string> arguments)
    {
        // Never the build's own extensions.
        if (std::find(arguments.begin(), arguments.end(), "--extensions-path") == arguments.end())
            arguments.insert(arguments.begin(),
                             {"--extensions-path", (root.path() / "no_extensions").string()});
        arguments.insert(arguments.begin(), "keldo_system_service");
        std::vector<const char*> argv;
        for (const auto& a : arguments)
            argv.push_back(a.c_str());
        out.str("");
        return process_program_options(static_cast<int>(argv.size()), argv.data(), organisation, banner,
                                       {util::process_wide_option_description(), variables, extensions, out});
    }

    fs::path write_config(const std::string& text, const std::string& name = "service.ini")
    {
        const auto file = root.path() / name;
        test::write_text(file, text);
        return file;
    }

    // An extensions path with the fixture extension enabled.
    std::string fixture_path()
    {
        const auto folder = root.path() / "extensions" / "fixture";
        if (!fs::exists(folder))
        {
            test::add_library(folder, "fixture");
            test::write_settings(folder, R"({"enabled": true})");
        }
        return (root.path() / "extensions").string();
    }

    test::Temporary_folder root;
    test::Environment_variable appdata;
    // Keeps the log lines of the run out of the test's output.
    test::Captured_log log;
    fs::path previous_directory;
    std::shared_ptr<util::app::Application_info> info;
    std::shared_ptr<ext::bst::asio::Io_service_context> pool;
    boost::program_options::variables_map variables;
    xtn::man::Extension_manager extensions;
    std::ostringstream out;
};

TEST_F(Program_options_test, TheCommandLineWinsOverTheFileWhichWinsOverTheDefault)
{
    struct Case
    {
        const char* command_line; // null: not given
        const char* file;         // null: not given
        std::uint32_t minimum;
    };
    for (const Case& c : {Case{"8", "30", 8}, Case{nullptr, "30", 30}, Case{nullptr, nullptr, 20}})
    {
        SCOPED_TRACE(c.minimum);
        variables.clear();
        const auto config = write_config(c.file ? std::string("min-thread-pool-size=") + c.file + "\n" : "");
        std::vector<std::string> arguments = {"--config", config.string()};
        if (c.command_line)
            arguments.insert(arguments.end(), {"--min-thread-pool-size", c.command_line});

        EXPECT_EQ(run(arguments), std::nullopt) << out.str();
        EXPECT_EQ(pool->minimum_free_threads(), c.minimum);
        EXPECT_EQ(variables["min-thread-pool-size"].as<std::uint32_t>(), c.minimum);
        EXPECT_EQ(info->configuration_file(), config);
    }
}

TEST_F(Program_options_test, AnExtensionsOptionIsKnownOnlyWhenTheExtensionIsLoaded)
{
    EXPECT_EQ(run({"--extensions-path", fixture_path(), "--fixture-exit-code", "7"}), 7) << out.str();
    EXPECT_EQ(out.str(), "");
    // The first pass keeps what it knows and sets the extension's option aside.
    EXPECT_EQ(variables.count("extensions-path"), 1u);
    EXPECT_EQ(variables.count("fixture-exit-code"), 0u);

    variables.clear();
    EXPECT_EQ(run({"--fixture-exit-code", "7"}), 1);
    EXPECT_EQ(out.str(), "Error parsing program options: unrecognised option '--fixture-exit-code'\n");
}

TEST_F(Program_options_test, UnknownItemsAreWarnedAboutAndTheProgramGoesOn)
{
    const auto config = write_config("bogus-key=1\nmin-thread-pool-size=21\n");

    EXPECT_EQ(run({"--config", config.string(), "foo"}), std::nullopt);

    EXPECT_EQ(out.str(), "Warning: Urecognized command line options: foo\n"
                         "Warning: Urecognized configuration file options: bogus-key 1\n");
    EXPECT_EQ(pool->minimum_free_threads(), 21u);
}

TEST_F(Program_options_test, ErrorsOfEitherPassEndWithStatusOne)
{
    const auto bad_value = write_config("min-thread-pool-size=many\n");
    const auto bad_line = write_config("min-thread-pool-size\n", "bad_line.ini");
    const auto negative = write_config("min-thread-pool-size=-5\n", "negative.ini");
    const auto thread_count_refusal = [](const std::string& value, const std::string& option)
    {
        return "the argument ('" + value + "') for option '" + option +
               "' is invalid: a number of threads from 0 to 1024 is expected";
    };
    struct Case
    {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"--log-to-stdout", "Verbose"}, "keldo: Unable to convert 'Verbose' to enum value."},
        {{"--log-to-stdout", "info"}, "keldo: Unable to convert 'info' to enum value."},
        {{"--min-thread-pool-size"}, "the required argument for option '--min-thread-pool-size' is missing"},
        {{"--help", "--config", bad_value.string(), "--extensions-path", fixture_path()},
         "the argument ('many') for option 'min-thread-pool-size' is invalid"},
        {{"--config", bad_line.string()},
         "the options configuration file contains an invalid line 'min-thread-pool-size'"},
        // A negative count would wrap round to billions of threads.
        {{"--min-thread-pool-size", "-1"}, thread_count_refusal("-1", "--min-thread-pool-size")},
        {{"--min-thread-pool-size=-4294967295"},
         thread_count_refusal("-4294967295", "--min-thread-pool-size")},
        {{"--min-thread-pool-size", "1025"}, thread_count_refusal("1025", "--min-thread-pool-size")},
        {{"--config", negative.string()}, thread_count_refusal("-5", "min-thread-pool-size")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        variables.clear();
        EXPECT_EQ(run(c.arguments), 1);
        EXPECT_EQ(out.str(), "Error parsing program options: " + c.message + "\n");
        EXPECT_TRUE(extensions.extensions().empty());
    }
}

TEST_F(Program_options_test, AConfigurationFileThatCannotBeReadIsAnError)
{
    const auto config = write_config("min-thread-pool-size=21\n");
    fs::permissions(config, fs::perms::none);

    // Root reads every file; a file-system identity of its own (for this
    // thread only) takes that power away while the options are read.
    const bool as_root = ::geteuid() == 0;
    if (as_root)
        ::setfsuid(65534);
    const auto status = run({"--config", config.string()});
    if (as_root)
        ::setfsuid(0);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.str(), "Error parsing program options: Unable to open configuration file '" +
                             config.string() + "'.\n");
}

TEST_F(Program_options_test, AMissingConfigurationFileFallsBackToConfigIni)
{
    test::write_text("config.ini", "min-thread-pool-size=25\n");

    EXPECT_EQ(run({"--config", "missing.ini"}), std::nullopt) << out.str();

    EXPECT_EQ(pool->minimum_free_threads(), 25u);
    EXPECT_EQ(info->configuration_file(), fs::path("missing.ini"));
    EXPECT_EQ(configuration_file_to_read("missing.ini"), fs::path("config.ini"));
    EXPECT_EQ(configuration_file_to_read(root.path()), fs::path("config.ini"));
}

// A --config that names something other than a regular file (a FIFO would
// hold the start) is passed over for config.ini, and a Warning names it.
TEST_F(Program_options_test, AConfigurationFileThatIsNoRegularFileIsWarnedOfAndConfigIniIsRead)
{
    test::write_text("config.ini", "min-thread-pool-size=25\n");
    const fs::path fifo = root.path() / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, root.path() / "link.ini");
    fs::create_directory(root.path() / "folder.ini");
    for (const char* name : {"fifo.ini", "link.ini", "folder.ini"})
    {
        const fs::path file = root.path() / name;
        SCOPED_TRACE(name);
        variables.clear();
        log.take("");
        pool->set_minimum_free_threads(20);
        EXPECT_EQ(run({"--config", file.string()}), std::nullopt) << out.str();
        EXPECT_EQ(pool->minimum_free_threads(), 25u);
        EXPECT_EQ(log.take("Configuration file '"),
                  file.string() + "' is not a regular file; config.ini is read instead.\n");
    }
}

TEST_F(Program_options_test, HelpWinsOverTheOtherActions)
{
    EXPECT_EQ(run({"--sdk-version", "--keygen", "--help", "--extensions-path", fixture_path()}), 0);

    const std::string text = out.str();
    EXPECT_EQ(text.rfind(banner + "\n\nKeldo Works\n\nGeneral options:\n", 0), 0u) << text;
    for (const char* part : {"--help", "Display help.", "--config arg (=", "--min-thread-pool-size arg (=20)",
                             "--log-to-stdout arg", "Extension framework:", "--extensions-path",
                             "Fixture extension:", "--fixture-exit-code"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(text.find("This program is based"), std::string::npos);
    EXPECT_EQ(text.find("BEGIN"), std::string::npos);
}

TEST_F(Program_options_test, SdkVersionNamesTheCodeNameAndTheBuild)
{
    EXPECT_EQ(run({"--sdk-version", "--keygen"}), 0);

    const auto& version = sdk_version();
    EXPECT_EQ(out.str(), "This program is based on the Keldo SDK, Dusty Delta version " + to_string(version) +
                             ".\n\nBranch " + build_branch() + ", commit " + build_commit_id_short() + ", " +
                             commit_time_text(build_commit_time()) + ".\n");
}

TEST_F(Program_options_test, KeygenPrintsThePublicKeyThenThePrivateKey)
{
    EXPECT_EQ(run({"--keygen"}), 0);

    const std::string text = out.str();
    const auto public_at = text.find("-----BEGIN RSA PUBLIC KEY-----\n");
    const auto private_at = text.find("-----END RSA PUBLIC KEY-----\n\n-----BEGIN RSA PRIVATE KEY-----\n");
    EXPECT_EQ(public_at, 0u) << text;
    EXPECT_NE(private_at, std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 31), "-----END RSA PRIVATE KEY-----\n\n");
}

TEST_F(Program_options_test, TheExtensionListsEndTheProgram)
{
    EXPECT_EQ(run({"--extensions-path", fixture_path(), "--print-extensions", "--print-extensions-settings"}),
              0);

    const std::string text = out.str();
    EXPECT_EQ(text.rfind("Capabilities for extension keldo::test::Fixture_extension: program_options \n", 0),
              0u)
        << text;
    EXPECT_NE(
        text.find("Settings for extension " + (root.path() / "extensions" / "fixture").string() + ": {"),
        std::string::npos)
        << text;
}

TEST_F(Program_options_test, LogToStdoutAddsTheConsoleSinkWithItsMinimum)
{
    std::ostringstream console;
    auto* const previous = std::cout.rdbuf(console.rdbuf());
    const auto status = run({"--log-to-stdout", "Warning"});
    KELDO_LOG(Info, "not shown");
    KELDO_LOG(Warning, "shown");
    std::cout.flush();
    std::cout.rdbuf(previous);

    EXPECT_EQ(status, std::nullopt);
    EXPECT_NE(console.str().find("[Warning] [1x] shown"), std::string::npos) << console.str();
    EXPECT_EQ(console.str().find("not shown"), std::string::npos);
}

} // namespace
} // namespace keldo::app
