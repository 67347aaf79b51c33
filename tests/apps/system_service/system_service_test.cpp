// The real service binary, started in a folder of each test's own.
#include "keldo/build_info.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/fixture_extension/extension_folders.h"
#include "support/peers/free_port.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <regex>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace proto = keldo::pb::controlmessages::v1;

const std::string echo_type = "keldo::test::plg::Echo_component";
const std::string running_line = "System_v2_layer: Running.";
const std::string pipeline_set_line = "Scheduler engine: Pipeline set.";
const std::string singleton_report = "use count is not zero";

class System_service : public ::testing::Test
{
  protected:
    System_service() : work_(root_.path() / "work"), plugins_(root_.path() / "plugins")
    {
        fs::create_directories(work_);
        fs::create_directories(plugins_);
        fs::copy_file(fs::path(KELDO_TEST_FIXTURE_PLUGIN_DIR) / "keldo_cmp_plg_test_echo.so",
                      plugins_ / "keldo_cmp_plg_test_echo.so");
        broken_plugin_ = plugins_ / "keldo_cmp_plg_broken.so";
        write_text(broken_plugin_, "not a library");
        add_library(extensions() / "fixture", "fixture");
        write_settings(extensions() / "fixture", R"({"enabled": true})");
    }

    fs::path extensions() const { return root_.path() / "extensions"; }

    std::unique_ptr<Service_process> start(const std::vector<std::string>& arguments,
                                           const fs::path& program = built_program("keldo_system_service"),
                                           std::vector<std::pair<std::string, std::string>> environment = {},
                                           bool separate_errors = false)
    {
        // Per-user folders, and so the default configuration file, of the test's own.
        environment.emplace_back("APPDATA", (root_.path() / "appdata").string());
        // A control port of its own (the events port follows it), so that tests run side by side.
        auto all = arguments;
        all.insert(all.end(), {"--v2-discovery", "off", "--v2-ser-net-url",
                               "tcp://127.0.0.1:" + std::to_string(free_loopback_port())});
        return std::make_unique<Service_process>(program, all, work_, environment, separate_errors);
    }

    // Runs the service to its end; the exit code and the whole output (with
    // standard_output_only, what it wrote to standard output alone).
    std::pair<int, std::string> run(const std::vector<std::string>& arguments,
                                    bool standard_output_only = false)
    {
        auto service = start(arguments, built_program("keldo_system_service"), {}, standard_output_only);
        const int code = service->wait_for_exit();
        return {code, service->output()};
    }

    // A FIFO, a link to it and a folder, each named by the option (files of
    // the extension): the service runs and logs at Warning the text that
    // names it, then stops as asked.
    void expect_each_special_file_warned_of(const std::string& option, const std::string& extension,
                                            const std::string& before_name, const std::string& after_name)
    {
        const fs::path fifo = root_.path() / ("fifo" + extension);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        fs::create_symlink(fifo, root_.path() / ("link" + extension));
        fs::create_directory(root_.path() / ("folder" + extension));
        for (const std::string name : {"fifo", "link", "folder"})
        {
            const fs::path file = root_.path() / (name + extension);
            SCOPED_TRACE(file.string());
            auto service = start({"--log-to-stdout", "Info", option, file.string()});
            EXPECT_TRUE(service->wait_for_output(running_line)) << service->output();
            EXPECT_TRUE(
                service->wait_for_output("[Warning] [1x] " + before_name + file.string() + after_name))
                << service->output();
            service->send(SIGTERM);
            EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
        }
    }

    // One component of the type; with a greeting property for the echo.
    fs::path write_pipeline(const std::string& component_type, const std::string& name, bool greet = true)
    {
        proto::Pipeline pipeline;
        pipeline.set_version(3);
        auto& settings = *pipeline.mutable_recordingsettings();
        settings.set_name("System V2 Pipeline");
        auto& definition = *settings.add_pipelinecomponents();
        definition.set_componenttype(component_type);
        definition.set_id(1);
        definition.set_name(name);
        if (greet)
        {
            auto& greeting = *definition.add_properties();
            greeting.set_key("greeting");
            greeting.add_values()->set_stringvalue("hi");
        }
        const fs::path file = root_.path() / "start.kdp";
        EXPECT_TRUE(keldo::pb::controlmessages::write_pipeline_file(pipeline, file));
        return file;
    }

    Temporary_folder root_;
    fs::path work_;
    fs::path plugins_;
    fs::path broken_plugin_;
};

TEST_F(System_service, help_prints_the_banner_and_every_option_with_its_description)
{
    const auto [code, output] = run({"--help", "--extensions-path", extensions().string()});

    EXPECT_EQ(code, 0);
    EXPECT_NE(output.find("Keldo System V2 (Dusty Delta " + to_string(sdk_version()) + ")\n\nKeldo Works\n"),
              std::string::npos)
        << output;
    for (const std::string option :
         {"--help", "Display help.", "--sdk-version", "--config", "--keygen", "--min-thread-pool-size",
          "Minimum number of threads to use.", "--log-to-stdout", "--extensions-path", "--print-extensions",
          "--v2-cmp-search-path", "Paths of the plugin components.", "--v2-pipeline",
          // The fixture extension's own option, known only after the extensions are loaded.
          "Fixture extension:", "--fixture-exit-code", "End the program with this exit code."})
        EXPECT_NE(output.find(option), std::string::npos) << option;
    EXPECT_EQ(output.find(running_line), std::string::npos);
    EXPECT_EQ(output.find(singleton_report), std::string::npos) << output;
}

TEST_F(System_service, the_general_actions_and_option_errors_end_the_program_with_their_status)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int code;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"--sdk-version"},
         0,
         "This program is based on the Keldo SDK, Dusty Delta version " + to_string(sdk_version())},
        {{"--keygen"}, 0, "PRIVATE KEY-----"},
        {{"--min-thread-pool-size", "many"}, 1, "Error parsing program options: "},
        {{"--min-thread-pool-size", "-1"}, 1, "Error parsing program options: the argument ('-1')"},
        // An extension's option processing ends the program with its status
        // (and prints nothing: no sink exists before the options are applied).
        {{"--extensions-path", extensions().string(), "--fixture-exit-code", "7"}, 7, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.front());
        const auto [code, output] = run(c.arguments);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
        EXPECT_EQ(output.find(running_line), std::string::npos);
        EXPECT_EQ(output.find(singleton_report), std::string::npos) << output;
    }
}

// Nothing logs into these outputs (standard output; "--keygen > key.pem" is
// how keys are made): no sink exists before the options are read, and
// records made before the first sink go nowhere.
TEST_F(System_service, the_general_actions_print_their_own_text_and_nothing_else)
{
    const auto [version_code, version] = run({"--sdk-version"}, true);
    EXPECT_EQ(version_code, 0);
    EXPECT_EQ(version, "This program is based on the Keldo SDK, Dusty Delta version " +
                           to_string(sdk_version()) + ".\n\nBranch " + build_branch() + ", commit " +
                           build_commit_id_short() + ", " + commit_time_text(build_commit_time()) + ".\n");

    const auto [keygen_code, keys] = run({"--keygen"}, true);
    EXPECT_EQ(keygen_code, 0);
    const std::regex pem_pair(
        "-----BEGIN RSA PUBLIC KEY-----\n[A-Za-z0-9+/=\n]+-----END RSA PUBLIC KEY-----\n\n"
        "-----BEGIN RSA PRIVATE KEY-----\n[A-Za-z0-9+/=\n]+-----END RSA PRIVATE KEY-----\n\n");
    EXPECT_TRUE(std::regex_match(keys, pem_pair)) << keys;

    const auto [help_code, help] = run({"--help", "--extensions-path", extensions().string()}, true);
    EXPECT_EQ(help_code, 0);
    const std::string head =
        "Keldo System V2 (Dusty Delta " + to_string(sdk_version()) + ")\n\nKeldo Works\n\nGeneral options:\n";
    EXPECT_EQ(help.substr(0, head.size()), head) << help;
    EXPECT_FALSE(std::regex_search(help, std::regex("(^|\n)\\[[0-9]+\\] \\["))) << help;
    // The groups in their order: the log option, the layer's two, the extension framework's.
    const auto log_option = help.find("--log-to-stdout");
    const auto system_v2 = help.find("\nSystem V2:\n");
    const auto client = help.find("\nSystem V2 client:\n");
    const auto framework = help.find("\nExtension framework:\n");
    ASSERT_NE(framework, std::string::npos) << help;
    EXPECT_LT(log_option, system_v2) << help;
    EXPECT_LT(system_v2, client) << help;
    EXPECT_LT(client, framework) << help;
}

TEST_F(System_service, gstreamer_takes_its_options_and_scans_the_folder_beside_a_relative_program)
{
    fs::create_symlink(built_program("keldo_system_service"), work_ / "keldo_system_service");
    fs::create_directories(work_ / "gst_plugins");
    auto service = start({"--gst-debug-no-color", "--sdk-version"}, "./keldo_system_service",
                         {{"GST_DEBUG", "GST_REGISTRY:6"}});
    EXPECT_EQ(service->wait_for_exit(), 0);
    const std::string output = service->output();
    EXPECT_NE(output.find("scanning path " + (work_ / "." / "gst_plugins").string()), std::string::npos)
        << output;
    EXPECT_NE(output.find("This program is based on the Keldo SDK"), std::string::npos) << output;
}

TEST_F(System_service, runs_the_pipeline_components_of_its_plugins_until_sigterm)
{
    const fs::path pipeline = write_pipeline(echo_type, "echo1");
    auto service = start({"--log-to-stdout", "Debug", "--extensions-path", extensions().string(),
                          "--v2-cmp-search-path", plugins_.string(), "--v2-pipeline", pipeline.string()});
    // The start-up pipeline is set once the layer runs.
    ASSERT_TRUE(service->wait_for_output(pipeline_set_line)) << service->output();

    const std::string output = service->output();
    EXPECT_NE(output.find(running_line), std::string::npos) << output;
    EXPECT_NE(output.find("Loading plugin '" + (plugins_ / "keldo_cmp_plg_test_echo.so").string() + "'."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("[Debug] [1x] Component manager: Exception while loading plugin '" +
                          broken_plugin_.string() + "': "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("System_v2_layer: Initialized as server with system identifier "),
              std::string::npos);

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0);
    const std::string final_output = service->output();
    EXPECT_NE(final_output.find("Stopping on SIGTERM."), std::string::npos) << final_output;
    EXPECT_NE(final_output.find("System_v2_layer: Stopped."), std::string::npos);
    EXPECT_EQ(final_output.find(singleton_report), std::string::npos) << final_output;
}

TEST_F(System_service, an_unknown_component_type_leaves_the_service_running)
{
    const fs::path pipeline = write_pipeline("keldo::test::No_such_component", "ghost");
    auto service = start({"--log-to-stdout", "Info", "--v2-cmp-search-path", plugins_.string(),
                          "--v2-pipeline", pipeline.string()});
    ASSERT_TRUE(service->wait_for_output("Cannot create component with ID 'keldo::test::No_such_component'."))
        << service->output();
    EXPECT_NE(service->output().find(running_line), std::string::npos) << service->output();
    service->send(SIGINT);
    EXPECT_EQ(service->wait_for_exit(), 0);
    EXPECT_NE(service->output().find("Stopping on SIGINT."), std::string::npos);
}

// A client's texts with line breaks in them never start a line of the
// service's output: each record is one line, its control characters escaped.
TEST_F(System_service, client_texts_in_a_pipeline_start_no_line_of_the_output)
{
    const struct
    {
        std::string type;
        std::string name;
        std::string logged;
    } cases[] = {
        {"../../x\n\x01MARKER'.", "ghost", R"(Cannot create component with ID '../../x\n\x01MARKER'.'.)"},
        {"keldo::test::No_such_component", "ghost\nMARKER\r\nMARKER", R"(Error creating component 'ghost\nMARKER\r\nMARKER')"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.logged);
        const fs::path pipeline = write_pipeline(c.type, c.name);
        auto service = start({"--log-to-stdout", "Debug", "--v2-cmp-search-path", plugins_.string(),
                              "--v2-pipeline", pipeline.string()});
        ASSERT_TRUE(service->wait_for_output(c.logged)) << service->output();
        ASSERT_TRUE(service->wait_for_output(running_line)) << service->output();
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0);
        const std::string output = service->output();
        EXPECT_EQ(output.find("\nMARKER"), std::string::npos) << output;
        EXPECT_NE(output.rfind("MARKER", 0), 0u) << output;
        EXPECT_EQ(output.find("\rMARKER"), std::string::npos) << output;
        EXPECT_EQ(output.find('\x01'), std::string::npos) << output;
    }
}

TEST_F(System_service, a_start_up_pipeline_file_with_a_huge_length_is_logged_and_the_service_runs_without_it)
{
    for (const std::string& header : {std::string("\xff\xff\xff\xff"), std::string("\x00\x00\x00\x80", 4)})
    {
        const fs::path file = root_.path() / "huge.kdp";
        write_text(file, header + "rest");
        auto service = start({"--log-to-stdout", "Info", "--v2-pipeline", file.string()});
        EXPECT_TRUE(service->wait_for_output(running_line)) << service->output();
        EXPECT_TRUE(
            service->wait_for_output("[Error] [1x] Error reading pipeline from file '" + file.string() + "'"))
            << service->output();
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    }
}

// A FIFO (also behind a link) or a folder named as the start pipeline holds
// no start: the service runs without it and says why.
TEST_F(System_service, a_start_up_pipeline_that_is_no_regular_file_is_warned_of_and_the_service_runs_without_it)
{
    expect_each_special_file_warned_of("--v2-pipeline", ".kdp", "Pipeline file '",
                                       "' is not a regular file.");
}

// A FIFO (also behind a link) or a folder named by --config is not read: the
// service says so, naming it, and runs (on what "config.ini" holds).
TEST_F(System_service, a_configuration_file_that_is_no_regular_file_is_warned_of_and_config_ini_is_read)
{
    expect_each_special_file_warned_of("--config", ".ini", "Configuration file '",
                                       "' is not a regular file; config.ini is read instead.");
}

// Extension settings files are read before the service's options are, and
// logged: one nested far deeper than the JSON bound and one that is no JSON
// leave their extensions unloaded with a Warning each, and the service runs.
TEST_F(System_service, refused_extension_settings_are_logged_and_the_service_runs_without_them)
{
    const struct
    {
        const char* name;
        std::string settings;
        std::string reason;
    } cases[] = {
        {"deep", R"({"enabled": true, "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
         "nesting deeper than 64 levels"},
        {"nojson", R"({"enabled": true,)", ""},
    };
    for (const auto& c : cases)
    {
        add_library(extensions() / c.name, "fixture");
        write_settings(extensions() / c.name, c.settings);
    }
    auto service = start({"--log-to-stdout", "Info", "--extensions-path", extensions().string()});
    ASSERT_TRUE(service->wait_for_output(running_line)) << service->output();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path file = extensions() / c.name / "extension_settings.json";
        EXPECT_TRUE(service->wait_for_output("[Warning] [1x] Extension manager: No valid extension settings at '" +
                                             file.string() + "': " + file.string())) << service->output();
        EXPECT_NE(service->output().find(c.reason), std::string::npos) << service->output();
    }
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(System_service, a_second_stop_signal_while_shutting_down_ends_the_process_at_once_with_status_1)
{
    fs::copy_file(fs::path(KELDO_TEST_FIXTURE_PLUGIN_DIR) / "keldo_cmp_plg_test_slow_stop.so",
                  plugins_ / "keldo_cmp_plg_test_slow_stop.so");
    const fs::path pipeline = write_pipeline("keldo::test::plg::Slow_stop_component", "slow", false);
    for (const int second : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(second);
        auto service = start({"--log-to-stdout", "Info", "--v2-cmp-search-path", plugins_.string(),
                              "--v2-pipeline", pipeline.string(), "--v2-start-pipeline"});
        ASSERT_TRUE(service->wait_for_output("Scheduler engine: Pipeline started.")) << service->output();
        service->send(SIGTERM);
        // The component takes ten seconds to stop.
        ASSERT_TRUE(service->wait_for_output("Slow stop component: stopping.")) << service->output();
        const auto sent = std::chrono::steady_clock::now();
        service->send(second);
        EXPECT_EQ(service->wait_for_exit(), 1) << service->output();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
        EXPECT_NE(service->output().find("Second stop signal while stopping: ending at once."),
                  std::string::npos)
            << service->output();
    }
}

TEST_F(System_service, a_stop_signal_during_start_up_still_ends_it_in_order)
{
    // Without a pipeline or plugins; the signal may come before the layer
    // runs, and it must neither be lost nor kill the process outright.
    auto service = start({"--log-to-stdout", "Info"});
    ASSERT_TRUE(service->wait_for_output("Components search path not specified.")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    EXPECT_EQ(service->output().find(singleton_report), std::string::npos) << service->output();
}

} // namespace
} // namespace keldo::test
