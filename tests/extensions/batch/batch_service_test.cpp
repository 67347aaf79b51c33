// The batch extension in the real keldo_system_service: recordings made by
// the File Writer, then processed by "--batch-run" from a second process and
// over RPC by the Batch runnable, the results read by an independent reader.
#include "batch_pipeline_template.h"

#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/util/app/application_info.h"

#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using xtn::batch::file_reader_type;
using xtn::batch::file_writer_type;
using xtn::batch::system_events_type;

// Writers may fill a shared test machine's disk further than by default.
const std::string room = property("maximum_disk_usage_fraction", "0.99");

// "records <n> index <m> matching yes" of the independent reader.
std::string read_back(const fs::path& data_file)
{
    const auto lines =
        command_output_lines(std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_PRINT_RECORDING +
                             " --schemas " + KELDO_TEST_PROTO_ROOT + " " + data_file.string() + " 2>&1");
    return lines.empty() ? std::string() : lines.back();
}

class Batch_service : public Controlled_service_test
{
  protected:
    Batch_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    void SetUp() override
    {
        Controlled_service_test::SetUp();
        fs::create_directories(source());
        fs::create_directories(destination());
    }

    fs::path source() const { return folder_.path() / "src"; }
    fs::path destination() const { return folder_.path() / "dst"; }
    fs::path batch_template() const { return folder_.path() / "batch.kdp"; }

    std::unique_ptr<Service_process> start_service(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(),
                         {"--v2-cmp-search-path", built_program("keldo_plugins").string()});
        return start(arguments);
    }

    // Two recordings of a sampled signal by the File Writer below the source
    // folder; returns their folders.
    std::vector<fs::path> make_recordings(const Service_process& service)
    {
        const fs::path pipeline = folder_.path() / "record.kdp";
        write_pipeline_file(
            pipeline,
            v2_pipeline(
                component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "20")) +
                component(2, "signal", "keldo::cmp::msg::Signal_generator") +
                component(3, "writer", file_writer_type(),
                          property("filename_stem", "cam") +
                              property("recording_location_directory", source().string()) + room) +
                connection(1, "output", 2, "clk") + connection(2, "output", 3, "input")));
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_TRUE(contains(client({"set_pipeline:1:" + pipeline.string()})[0], R"("errors": [])"));
            EXPECT_TRUE(reaches("RUNNINGSTATE_INITIALIZED"));
            client({"request:50:2"});
            EXPECT_TRUE(reaches("RUNNINGSTATE_RUNNING"));
            const auto lines = client({"request:63:3", "sleep:1.2", "request:64:4", "request:53:5"});
            EXPECT_TRUE(contains(lines[0], R"("errors": [])")) << lines[0];
            EXPECT_TRUE(reaches("RUNNINGSTATE_STOPPED"));
        }
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(source()))
            folders.push_back(entry.path());
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(folders.size(), 2u) << service.output();
        return folders;
    }

    // System Events, a File Reader that reads once, and a File Writer; the
    // reader's end of file stops the pipeline, its start starts recording.
    void write_batch_template(int port) const
    {
        write_pipeline_file(
            batch_template(),
            v2_pipeline(
                component(1, "events", system_events_type(), property("system_port", std::to_string(port))) +
                component(2, "reader", file_reader_type(),
                          property("recording_directory", "*") + property("filename_stem", "x") +
                              property("recording_location_directory", "/old") + property("loop", "0") +
                              property("interval_duration", "0.1")) +
                component(3, "writer", file_writer_type(),
                          property("filename_stem", "x") + property("recording_location_directory", "/old") +
                              room) +
                connection(2, "output", 3, "input") + connection(2, "eof", 1, "stop_pipeline_input") +
                connection(1, "start_pipeline_out", 1, "start_recording_input")));
    }

    // "--batch-run" from a second service process in a folder of its own.
    int batch_run(const std::vector<std::string>& more, std::string* output = nullptr)
    {
        const fs::path folder = folder_.path() / ("run" + std::to_string(runs_++));
        fs::create_directories(folder);
        std::vector<std::string> arguments{"--log-to-stdout",
                                           "Info",
                                           "--batch-run",
                                           "--batch-src-folder",
                                           source().string(),
                                           "--batch-dst-folder",
                                           destination().string(),
                                           "--batch-pipeline-file",
                                           batch_template().string(),
                                           "--batch-server",
                                           control()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        Service_process run(built_program("keldo_system_service"), arguments, folder,
                            {{"APPDATA", (folder_.path() / "appdata").string()}});
        const int code = run.wait_for_exit(std::chrono::seconds(120));
        if (output)
            *output = run.output();
        return code;
    }

    int port() const { return std::stoi(control().substr(control().rfind(':') + 1)); }

    int runs_ = 0;
};

// Both recordings are read into destination/<recording folder>/ and parse,
// each copy holding every record of its recording.
void expect_results(const std::vector<fs::path>& recordings, const fs::path& destination,
                    const std::string& log)
{
    for (const auto& recording : recordings)
    {
        const fs::path result = destination / recording.filename();
        ASSERT_TRUE(fs::exists(result / "cam.dat")) << log;
        const std::string summary = read_back(result / "cam.dat");
        EXPECT_NE(summary.find("matching yes"), std::string::npos) << summary;
        EXPECT_EQ(summary.rfind("records 0 ", 0), std::string::npos) << summary;
        const std::string original = read_back(recording / "cam.dat");
        EXPECT_EQ(summary.substr(0, summary.find(" index")), original.substr(0, original.find(" index")))
            << recording << "\n"
            << log;
    }
}

TEST_F(Batch_service, batch_run_processes_every_recording_into_its_result_folder)
{
    const auto service = start_service();
    const auto recordings = make_recordings(*service);
    write_batch_template(port());

    std::string output;
    EXPECT_EQ(batch_run({}, &output), 0) << output;
    expect_results(recordings, destination(), output + service->output());
    // The working folder is gone; nothing else was removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(destination()), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(source()), fs::directory_iterator()), 2);

    // Queued on the service's Batch runnable instead.
    EXPECT_EQ(batch_run({"--batch-queue"}, &output), 0) << output;

    // A job that fails ends the program with 1.
    EXPECT_EQ(batch_run({"--batch-filename", "none.idx"}, &output), 1) << output;
    EXPECT_TRUE(contains(output, "Single_source: No files found!")) << output;
}

TEST_F(Batch_service, batch_run_reaches_a_service_that_runs_with_curve)
{
    const auto pair = ext::zmq::generate_curve_key_pair();
    ext::zmq::write_curve_key_file(folder_.path() / "appdata" / "Keldo Works" / "keldo_system_service" /
                                       "user_data" / "machines" / util::app::this_machine_identifier() /
                                       "keys" / "curve.priv",
                                   pair.secret_key);
    // The recordings come from a service without CURVE, which the Python
    // client can drive.
    const auto recordings = make_recordings(*start_service());
    const auto service = start_service({"--v2-ser-net-curve", "on"});
    write_batch_template(port());
    std::string output;
    EXPECT_EQ(batch_run({"--v2-ser-net-curve", "on"}, &output), 0) << output << service->output();
    expect_results(recordings, destination(), output + service->output());
}

// "<uuid> <status>" of every job that "batch-list-jobs" lists, read with jq.
std::vector<std::string> job_statuses(const std::string& answer, const fs::path& folder)
{
    const fs::path file = folder / "answer.json";
    write_file(file, answer);
    return command_output_lines("jq -r '.properties[\"batch-active-jobs\"][] | fromjson | .uuid + \" \" + "
                                ".status' " +
                                file.string());
}

TEST_F(Batch_service, rpc_jobs_run_in_order_and_are_listed_cancelled_and_cleared)
{
    const auto service = start_service();
    make_recordings(*service);
    write_batch_template(port());
    // Calls separated by " + " go out from one client process back to back.
    const auto rpcs = [&](const std::string& calls)
    {
        return command_output_lines(std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_BATCH_RPC + " " +
                                    classes().path().string() + " " + control() + " " + calls + " 2>&1");
    };
    const auto rpc = [&](const std::string& method, const std::string& arguments = "")
    {
        const auto lines = rpcs(method + " " + arguments);
        return lines.empty() ? std::string() : lines.back();
    };
    const std::string run = "batch-run batch-pipeline-file=" + batch_template().string() +
                            " batch-src-folder=" + source().string() +
                            " batch-dst-folder=" + destination().string();
    const auto list = [&] { return job_statuses(rpc("batch-list-jobs"), folder_.path()); };
    const auto count = [](const std::vector<std::string>& lines, const std::string& status)
    {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line)
                             { return line.size() > 37 && line.substr(37) == status; });
    };

    // Two jobs queued faster than one runs: the second waits.
    auto answers = rpcs(run + " + " + run + " + batch-list-jobs");
    ASSERT_EQ(answers.size(), 3u) << testing::PrintToString(answers);
    EXPECT_TRUE(contains(answers[0], "batch-session-uuid")) << answers[0];
    EXPECT_TRUE(contains(answers[1], "batch-session-uuid")) << answers[1];
    auto lines = job_statuses(answers[2], folder_.path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_GE(count(lines, "pending"), 1) << testing::PrintToString(lines);
    // One job at a time, until both are done.
    bool saw_processing = false;
    EXPECT_TRUE(wait_until(
        [&]
        {
            lines = list();
            EXPECT_LE(count(lines, "processing"), 1) << testing::PrintToString(lines);
            saw_processing = saw_processing || count(lines, "processing") == 1;
            return count(lines, "done") == 2;
        },
        std::chrono::seconds(120)))
        << testing::PrintToString(lines) << service->output();
    EXPECT_TRUE(saw_processing);

    // Three more and a cancel at once: at least the two behind the first
    // are still queued, are cancelled and never run.
    answers = rpcs(run + " + " + run + " + " + run + " + batch-cancel-all-jobs");
    ASSERT_EQ(answers.size(), 4u) << testing::PrintToString(answers);
    EXPECT_TRUE(contains(answers[3], R"("errors": [])")) << answers[3];
    EXPECT_TRUE(wait_until([&] { return count(list(), "processing") == 0; }, std::chrono::seconds(60)));
    lines = list();
    ASSERT_EQ(lines.size(), 5u) << testing::PrintToString(lines);
    const auto cancelled = count(lines, "cancel");
    EXPECT_GE(cancelled, 2) << testing::PrintToString(lines) << service->output();
    EXPECT_EQ(count(lines, "done"), 5 - cancelled) << testing::PrintToString(lines);

    // Clearing removes the jobs that ran, the cancelled queued ones stay. A
    // job that was running at the cancel ends cancelled too, but it ran.
    rpc("batch-clear-completed");
    lines = list();
    const auto kept = static_cast<long>(lines.size());
    EXPECT_GE(kept, 2) << testing::PrintToString(lines);
    EXPECT_GE(kept, cancelled - 1) << testing::PrintToString(lines);
    EXPECT_LE(kept, cancelled) << testing::PrintToString(lines);
    EXPECT_EQ(count(lines, "cancel"), kept);

    // The index files of the source folder by name: the two recordings'
    // "cam.idx" are one entry.
    const auto files = rpc("batch-list-files", "batch-src-folder=" + source().string());
    const auto missing = rpc("batch-list-files", "batch-src-folder");
    EXPECT_TRUE(contains(missing, "No value in property.")) << missing;
    EXPECT_TRUE(contains(files, R"("batch-files-to-process": ["cam.idx"])")) << files;
}

TEST_F(Batch_service, batch_list_files_prints_each_index_file_quoted)
{
    fs::create_directories(source() / "r1");
    fs::create_directories(source() / "r2");
    std::ofstream(source() / "r1" / "a&b.idx") << "";
    std::ofstream(source() / "r2" / "c.idx") << "";
    std::ofstream(source() / "r2" / "c.dat") << "";
    struct Case
    {
        std::string folder;
        std::string printed;
    };
    for (const auto& c :
         {Case{source().string(), "\"a&&b.idx\"\n\"c.idx\"\n\n"}, Case{"/nonexistent/src", "\n"}})
    {
        Service_process run(built_program("keldo_system_service"),
                            {"--batch-list-files", "--batch-src-folder", c.folder}, folder_.path(),
                            {{"APPDATA", (folder_.path() / "appdata").string()}});
        EXPECT_EQ(run.wait_for_exit(), 0);
        EXPECT_EQ(run.output(), c.printed);
    }
}

} // namespace
} // namespace keldo::test
