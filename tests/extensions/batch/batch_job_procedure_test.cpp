// The server link and the job procedure against a fake System V2 service in
// Python (python3-zmq and the protoc-made schema classes, no code of ours).
#include "batch_job_procedure.h"
#include "batch_pipeline_template.h"
#include "batch_server_link.h"

#include "support/captured_log.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/peers/python_fake_service.h"
#include "support/service/controlled_service.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace keldo::xtn::batch
{
namespace
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::controlmessages::v1;
using test::component;
using test::property;

// The fake service with the flags; see fake_system_v2.py.
class Fake_service
{
  public:
    explicit Fake_service(const std::string& flags)
        : port_(test::free_loopback_port_pair()),
          process_(
              KELDO_TEST_PYTHON,
              {KELDO_TEST_FAKE_SERVICE,
               test::shared_python_schema_classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT).path().string(),
               control(), "tcp://127.0.0.1:" + std::to_string(port_ + 1), flags},
              folder_.path())
    {
        EXPECT_TRUE(process_.wait_for_output("ready")) << process_.output();
    }

    std::string control() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

    // The request types in arrival order.
    std::vector<int> requests() const
    {
        std::vector<int> types;
        std::istringstream in(process_.output());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("request ", 0) == 0)
                types.push_back(std::stoi(line.substr(8)));
        return types;
    }

  private:
    test::Temporary_folder folder_;
    int port_;
    test::Service_process process_;
};

std::shared_ptr<pbc::Pipeline> batch_template()
{
    const std::string reader = property("recording_directory", "*") + property("filename_stem", "x") +
                               property("recording_location_directory", "/old");
    const std::string writer =
        property("filename_stem", "x") + property("recording_location_directory", "/old");
    return std::make_shared<pbc::Pipeline>(test::parse_pipeline(test::v2_pipeline(
        component(1, "events", system_events_type()) + component(2, "reader", file_reader_type(), reader) +
        component(3, "writer", file_writer_type(), writer))));
}

class Batch_job_procedure : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::shared_python_schema_classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT).ready());
        fs::create_directories(destination());
    }

    fs::path source() const { return folder_.path() / "src"; }
    fs::path destination() const { return folder_.path() / "dst"; }

    // Index files at the paths below the source folder.
    void add_recordings(const std::vector<std::string>& files)
    {
        for (const auto& file : files)
        {
            fs::create_directories((source() / file).parent_path());
            test::write_file(source() / file, "index");
        }
    }

    Batch_job job_for(const Fake_service& service)
    {
        Batch_job job(single_source_type());
        job.server = service.control();
        job.events_endpoint = events_endpoint_of(service.control());
        job.source = source();
        job.destination = destination();
        job.pipeline = batch_template();
        return job;
    }

    test::Temporary_folder folder_;
};

TEST_F(Batch_job_procedure, three_recordings_are_processed_in_path_order_into_their_result_folders)
{
    add_recordings({"b/rec2/cam.idx", "a/rec1/cam.idx", "a/rec3/other.idx", "a/rec4/skip.IDX"});
    Fake_service service("-");
    Batch_job job = job_for(service);
    const test::Captured_log log;
    Batch_server_link link;
    std::vector<std::string> published;
    run_batch_job(link, job, [&](const Batch_job& changed) { published.push_back(changed.to_json()); });

    EXPECT_EQ(static_cast<Batch_job_status>(job.status), Batch_job_status::done) << job.error.value_or("");
    EXPECT_EQ(job.progress, boost::rational<std::int32_t>(1, 1));
    EXPECT_EQ(std::vector<fs::path>(job.files.begin(), job.files.end()),
              (std::vector<fs::path>{source() / "a/rec1/cam.idx", source() / "a/rec3/other.idx",
                                     source() / "b/rec2/cam.idx"}));
    for (const auto& [folder, stem] :
         {std::pair<std::string, std::string>{"rec1", "cam"}, {"rec3", "other"}, {"rec2", "cam"}})
    {
        EXPECT_EQ(test::read_file(destination() / folder / (stem + ".idx")), folder + "/" + stem + ".idx\n");
        EXPECT_TRUE(fs::exists(destination() / folder / (stem + ".dat")));
    }
    EXPECT_FALSE(fs::exists(destination() / job.uuid));
    std::vector<std::string> progress;
    for (const auto& message : log.messages())
        if (message.rfind("Single_source: Progress:", 0) == 0)
            progress.push_back(message);
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Single_source: Progress: 33%", "Single_source: Progress: 67%",
                                        "Single_source: Progress: 100%"}));
    EXPECT_TRUE(log.contains("Single_source: PING [OKE]"));
    EXPECT_TRUE(log.contains("Single_source: Good pipeline detected."));
    // The listener takes the fake's events as they come.
    EXPECT_FALSE(log.mentions("does not decode"));
    EXPECT_TRUE(log.contains("Single_source: Pipeline stopped."));
    const auto requests = service.requests();
    EXPECT_EQ(requests.front(), pbc::PING);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), pbc::SET_PIPELINE), 3);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), pbc::START_PIPELINE), 3);
    ASSERT_FALSE(published.empty());
    EXPECT_NE(published.back().find("\"done\""), std::string::npos);
}

// Recordings whose folders share a name keep a result folder each: the
// later one's name gets "_2", nothing is replaced.
TEST_F(Batch_job_procedure, recordings_of_one_folder_name_keep_both_results)
{
    add_recordings({"a/rec/cam.idx", "b/rec/cam.idx", "c/rec/cam.idx"});
    Fake_service service("-");
    Batch_job job = job_for(service);
    Batch_server_link link;
    run_batch_job(link, job);
    EXPECT_EQ(static_cast<Batch_job_status>(job.status), Batch_job_status::done) << job.error.value_or("");
    for (const char* folder : {"rec", "rec_2", "rec_3"})
    {
        EXPECT_TRUE(fs::exists(destination() / folder / "cam.idx")) << folder;
        EXPECT_TRUE(fs::exists(destination() / folder / "cam.dat")) << folder;
    }
}

// A template that starts recording as its pipeline starts gets its
// recording started before the pipeline, so that the reader's first record
// is recorded too; a template that does not is left to itself.
TEST_F(Batch_job_procedure, recording_starts_before_the_pipeline_when_the_template_records_from_its_start)
{
    add_recordings({"rec1/cam.idx"});
    for (const bool records : {true, false})
    {
        Fake_service service("-");
        Batch_job job = job_for(service);
        if (records)
        {
            auto* connection = job.pipeline->mutable_recordingsettings()->add_pipelinecomponentconnections();
            *connection =
                test::parse_pipeline(
                    test::v2_pipeline(test::component(1, "events", system_events_type()) +
                                      test::connection(1, "start_pipeline_out", 1, "start_recording_input")))
                    .recordingsettings()
                    .pipelinecomponentconnections(0);
        }
        Batch_server_link link;
        run_batch_job(link, job);
        EXPECT_EQ(static_cast<Batch_job_status>(job.status), Batch_job_status::done)
            << job.error.value_or("");
        auto requests = service.requests();
        const auto start = std::find(requests.begin(), requests.end(), pbc::START_PIPELINE);
        ASSERT_NE(start, requests.end());
        EXPECT_EQ(std::count(requests.begin(), requests.end(), pbc::START_RECORDING), records ? 1 : 0);
        if (records)
        {
            EXPECT_EQ(*(start - 1), pbc::START_RECORDING);
        }
    }
}

TEST_F(Batch_job_procedure, early_failures_set_error_and_return)
{
    struct Case
    {
        std::string label;
        std::function<void(Batch_job&)> change;
        std::string error;
    };
    add_recordings({"rec1/cam.idx"});
    Fake_service service("-");
    const std::vector<Case> cases{
        {"no source", [](Batch_job& job) { job.source.reset(); }, "No files found!"},
        {"missing source", [this](Batch_job& job) { job.source = source() / "none"; }, "No files found!"},
        {"filename of no recording", [](Batch_job& job) { job.filename = "/x/other.idx"; },
         "No files found!"},
        {"no template", [](Batch_job& job) { job.pipeline.reset(); },
         "Bad pipeline detected, must include system events, file reader and file writer or recording "
         "location."},
        {"template without system events",
         [](Batch_job& job)
         { job.pipeline->mutable_recordingsettings()->mutable_pipelinecomponents()->DeleteSubrange(0, 1); },
         "Bad pipeline detected, must include system events, file reader and file writer or recording "
         "location."},
        {"no server", [](Batch_job& job) { job.server.reset(); }, "no batch-server configured "},
    };
    for (const auto& c : cases)
    {
        Batch_job job = job_for(service);
        c.change(job);
        const test::Captured_log log;
        Batch_server_link link;
        run_batch_job(link, job);
        EXPECT_EQ(static_cast<Batch_job_status>(job.status), Batch_job_status::error) << c.label;
        EXPECT_EQ(job.error.value_or(""), "Single_source: " + c.error) << c.label;
        EXPECT_TRUE(log.contains("Single_source: " + c.error)) << c.label;
        EXPECT_FALSE(link.listener) << c.label;
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Batch_job_procedure, a_working_folder_that_cannot_be_made_stops_the_link_and_processes_nothing)
{
    add_recordings({"rec1/cam.idx"});
    Fake_service service("-");
    Batch_job job = job_for(service);
    // A file where the destination folder should be.
    job.destination = folder_.path() / "plain_file";
    test::write_file(*job.destination, "x");
    Batch_server_link link;
    run_batch_job(link, job);
    EXPECT_EQ(static_cast<Batch_job_status>(job.status), Batch_job_status::error);
    EXPECT_EQ(
        job.error.value_or("").rfind(
            "Single_source: Could not create workdir: " + (*job.destination / job.uuid).string() + "\n", 0),
        0u)
        << job.error.value_or("");
    EXPECT_FALSE(link.running);
    EXPECT_FALSE(link.listener->running());
    EXPECT_FALSE(link.listener_thread.joinable());
    const auto requests = service.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), pbc::SET_PIPELINE), 0);
}

TEST_F(Batch_job_procedure, a_silent_service_fails_the_ping_and_starts_no_thread)
{
    add_recordings({"rec1/cam.idx"});
    Fake_service service("silent");
    Batch_job job = job_for(service);
    Batch_server_link link;
    const auto started = std::chrono::steady_clock::now();
    run_batch_job(link, job);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(9900));
    EXPECT_EQ(job.error.value_or(""), "Single_source: PING [FAILED]");
    EXPECT_FALSE(link.listener);
    EXPECT_FALSE(link.listener_thread.joinable());
    EXPECT_FALSE(link.watchdog_thread.joinable());
}

TEST_F(Batch_job_procedure, a_run_without_results_is_an_error_and_the_next_file_goes_on)
{
    add_recordings({"rec1/cam.idx", "rec2/cam.idx"});
    Fake_service service("produce_none");
    Batch_job job = job_for(service);
    const test::Captured_log log;
    Batch_server_link link;
    run_batch_job(link, job);
    EXPECT_EQ(static_cast<Batch_job_status>(job.status), Batch_job_status::error);
    EXPECT_EQ(job.error.value_or(""), "Single_source: No files produced!");
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Single_source: No files produced!"), 2);
    EXPECT_TRUE(log.contains("Single_source: Progress: 100%"));
}

TEST_F(Batch_job_procedure, the_watchdog_alone_drives_a_service_without_events)
{
    add_recordings({"rec1/cam.idx"});
    Fake_service service("no_events");
    Batch_job job = job_for(service);
    const test::Captured_log log;
    Batch_server_link link;
    run_batch_job(link, job);
    EXPECT_EQ(static_cast<Batch_job_status>(job.status), Batch_job_status::done) << job.error.value_or("");
    EXPECT_TRUE(fs::exists(destination() / "rec1" / "cam.idx"));
    EXPECT_TRUE(log.contains("Single_source: Check status: "));
}

TEST_F(Batch_job_procedure, a_stale_stopped_before_the_set_took_effect_does_not_end_the_wait)
{
    add_recordings({"rec1/cam.idx"});
    Fake_service service("stale_stopped");
    Batch_job job = job_for(service);
    Batch_server_link link;
    run_batch_job(link, job);
    EXPECT_EQ(static_cast<Batch_job_status>(job.status), Batch_job_status::done) << job.error.value_or("");
    EXPECT_EQ(test::read_file(destination() / "rec1" / "cam.idx"), "rec1/cam.idx\n");
}

TEST_F(Batch_job_procedure, a_cancel_stops_the_pipeline_moves_nothing_and_ends_done)
{
    add_recordings({"rec1/cam.idx", "rec2/cam.idx"});
    Fake_service service("run_until_stop");
    Batch_job job = job_for(service);
    const test::Captured_log log;
    Batch_server_link link;
    std::thread runner([&] { run_batch_job(link, job); });
    EXPECT_TRUE(test::wait_until([&] { return log.contains("Single_source: Pipeline running."); },
                                 std::chrono::seconds(20)));
    job.status = Batch_job_status::cancel;
    runner.join();
    EXPECT_EQ(static_cast<Batch_job_status>(job.status), Batch_job_status::done);
    EXPECT_TRUE(log.contains("Single_source: Stop pipeline, cancel received."));
    const auto requests = service.requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), pbc::STOP_PIPELINE), requests.end());
    EXPECT_EQ(std::count(requests.begin(), requests.end(), pbc::SET_PIPELINE), 1);
    EXPECT_FALSE(fs::exists(destination() / "rec1"));
    EXPECT_FALSE(log.mentions("Progress:"));
}

TEST(Batch_server_link, an_initialised_pipeline_is_started_at_every_update)
{
    ASSERT_TRUE(test::shared_python_schema_classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT).ready());
    Fake_service service("stay_initialized,no_events");
    Control_client client(ZMQ_REQ, service.control(), 10000, 250);
    Batch_server_link link;
    ASSERT_TRUE(send_simple_request(link, client, pbc::SET_PIPELINE));
    const test::Captured_log log;
    update_running_state(link, client, Batch_job_status::processing);
    update_running_state(link, client, Batch_job_status::processing);
    EXPECT_EQ(service.requests(),
              (std::vector<int>{pbc::SET_PIPELINE, pbc::GET_RUNNING_STATE, pbc::START_PIPELINE,
                                pbc::GET_RUNNING_STATE, pbc::START_PIPELINE}));
    const auto messages = log.messages();
    EXPECT_EQ(
        std::count(messages.begin(), messages.end(), "Single_source:  *** no state change detected *** "), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Single_source: Start pipeline."), 2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Single_source: RUNNINGSTATE_INITIALIZED "), 2);
    EXPECT_EQ(link.counter, 5);
    EXPECT_NE(link.last_update, not_a_date_time);
}

TEST(Batch_server_link, queue_batch_job_sends_its_request_to_the_server)
{
    const int port = test::free_loopback_port_pair();
    const std::string control = "tcp://127.0.0.1:" + std::to_string(port);
    test::Python_fake_service service(KELDO_TEST_PYTHON, control, port);
    Batch_job job(single_source_type());
    job.server = control;
    job.source = "/s";
    // The fake echoes the request, which carries no response: not taken.
    EXPECT_FALSE(queue_batch_job(job));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    std::string bytes;
    for (std::size_t i = 0; i + 1 < requests[0].size(); i += 2)
        bytes += static_cast<char>(std::stoi(requests[0].substr(i, 2), nullptr, 16));
    pbc::MessageBase sent;
    ASSERT_TRUE(sent.ParseFromString(bytes));
    EXPECT_EQ(sent.request().id(), 23);
    EXPECT_EQ(sent.request().type(), pbc::REMOTE_PROCEDURE_CALL);
}

} // namespace
} // namespace keldo::xtn::batch
