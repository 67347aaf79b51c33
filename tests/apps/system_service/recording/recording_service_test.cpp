// The service program records end to end: the real keldo_system_service on a
// free loopback port runs the example recording pipeline on requests of the
// independent Python client; the files it leaves are read by the example's
// Python reader, checked with sha256sum and played back by a File Reader.
#include "keldo/cmp/component.h"
#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/lyr/prs/runnable/filewriter_source_adapter.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"
#include "keldo/util/rec/recording_location_reader.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/component_outputs.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/service/built_client.h"
#include "support/service/client_requests.h"
#include "support/service/controlled_service_test.h"
#include "support/service/example_pipeline.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

using namespace message_type;
using namespace running_states;

// Both type names go into pipeline text as plain strings, so a typo compiles and only shows when
// an engine or the service tries to create the component.
const std::string location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";
const std::string reader_type = "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader";

// Service, client and test share one folder: start() launches the service, record() drives it over
// the client until it records, and the tests then read the files straight from disk. record() uses
// request ids 1 to 3, so tests that call it go on from 4. A test that ends its service checks the
// exit status, which is 0 after SIGTERM and -1 after SIGKILL.
class Recording_service : public With_built_client<Controlled_service_test>
{
  protected:
    // The recordings folder exists before any service starts, so subfolders(root()) counts from an
    // empty folder: one entry after the first recording, two after a restart.
    void SetUp() override
    {
        Controlled_service_test::SetUp();
        fs::create_directory(root());
    }

    // The example pipeline's recording location, relative to the service's working folder.
    fs::path root() const { return folder_.path() / "recordings"; }

    // The service in the test's folder with the build's plugins.
    std::unique_ptr<Service_process> start(const std::string& log_level = "Info")
    {
        // The call is qualified because this start hides the one in the base class, which also
        // takes the program arguments.
        return Controlled_service_test::start(
            {"--v2-cmp-search-path", built_program("keldo_plugins").string()}, log_level);
    }

    // Asks for the running state until it is the named one. Asking, rather
    // than waiting for the state event, needs no subscription that a busy
    // machine might join too late.

    std::string start_pipeline_request(int id) const
    {
        // The client is handed over as a callable so that the helper can send requests itself;
        // only the text of its result is kept for the callers to check.
        return start_once_settled([this](const auto& c) { return client(c); }, id).text;
    }

    // Sets and starts the example recording pipeline and starts recording;
    // returns the recording directory.
    fs::path record()
    {
        // Each step waits for the state the next one needs: initialized before the start, running
        // before the recording. The ASSERT macros cannot be used in a function that returns a
        // value, so a failed step is noted and the rest still runs; callers therefore assert that
        // the returned path is not empty.
        const auto set =
            client({"set_pipeline:1:" + example_pipeline_copy("recording.kdp", folder_.path()).string()});
        EXPECT_TRUE(contains(set[0], answered(51, 1))) << set[0];
        EXPECT_TRUE(reaches(initialized));
        const auto started = start_pipeline_request(2);
        EXPECT_TRUE(contains(started, answered(start_pipeline, 2))) << started;
        EXPECT_TRUE(reaches(running));
        const auto recording = client({request(start_recording, 3)});
        EXPECT_TRUE(contains(recording[0], answered(start_recording, 3))) << recording[0];
        // There is no waiting here: the test counts on the directory being there once
        // start_recording has been answered.
        const auto directories = subfolders(root());
        EXPECT_EQ(directories.size(), 1u);
        // Calling front() on an empty vector is undefined, so a recording without a directory
        // gives an empty path instead.
        return directories.empty() ? fs::path() : directories.front();
    }
};

// The records of each data file as the example's Python reader prints them:
// one line per record, then the summary line per file.
struct Printed_recording
{
    // Every line that is not a summary lands here, error messages included, so a reader that
    // complains also upsets the record count.
    std::vector<std::string> records;
    // The tests index these in the order in which the files were passed to print_recording.
    std::vector<std::string> summaries;
    // All lines as printed, for failure messages and for searching for text such as the place of a
    // cut.
    std::string output;
};

Printed_recording print_recording(const std::vector<fs::path>& data_files)
{
    std::string command = std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_PRINT_RECORDING + " --schemas " +
                          KELDO_TEST_PROTO_ROOT;
    for (const auto& file : data_files)
        command += " " + file.string();
    Printed_recording printed;
    // Standard error is merged in, so a Python traceback ends up in the output that failing checks
    // print.
    for (const auto& line : command_output_lines(command + " 2>&1"))
    {
        // rfind with position 0 can match only at the start of the line. "records 15 index 15
        // matching yes" is thus a summary, while a record line that has the same words further in
        // stays a record.
        printed.output += line + "\n";
        (line.rfind("records ", 0) == 0 ? printed.summaries : printed.records).push_back(line);
    }
    return printed;
}

// Builds the summary line the Python reader is expected to print: summary(12, 10) gives "records
// 12 index 10 matching yes". The two counts may differ, since a killed service can leave records
// without an index entry.
std::string summary(std::size_t records, std::size_t entries, bool matching = true)
{
    return "records " + std::to_string(records) + " index " + std::to_string(entries) + " matching " +
           (matching ? "yes" : "no");
}

// The records of one stem under the root, in playing order.
std::vector<std::shared_ptr<pb::container::v1::BaseType>> read_back(const fs::path& root,
                                                                    const fs::path& directory,
                                                                    const std::string& stem,
                                                                    std::uint64_t* message_count = nullptr)
{
    // The order matters: scan finds the recording, open prepares it, and next hands out records
    // until it returns null. The directory is given relative to the root, which lets the same call
    // read a copy under another root.
    util::rec::Recording_location_reader reader(root, directory, stem);
    // One is expected because each call looks at one stem in one recording directory.
    EXPECT_EQ(reader.scan(), 1u) << stem;
    // The count is taken from the scan, before open, so it is set even if opening fails. Callers
    // that do not need it leave the pointer null.
    if (message_count)
        *message_count = reader.message_count();
    std::vector<std::shared_ptr<pb::container::v1::BaseType>> records;
    // A failed open gives an empty vector, which the callers notice when they compare sizes.
    if (!reader.open())
        return records;
    // A file cut inside its last record also ends the loop here, with the whole records before the
    // cut already collected.
    while (auto record = reader.next())
        records.push_back(record);
    return records;
}

// Records until both files have visibly grown, stops, replays in the same service and ends it.
// Only then are the finished files checked in three independent ways: by the Python reader, by
// sha256sum and by a File Reader running inside the test process.
TEST_F(Recording_service, records_the_example_pipeline_into_files_that_read_back_independently_and_replay)
{
    // Debug is needed for the File Reader's line about the files it found, which is searched for
    // in the output after the exit.
    auto service = start("Debug");
    const fs::path directory = record();
    ASSERT_FALSE(directory.empty()) << service->output();

    // The one-shot client that scripts/main uses sees the recording too.
    const std::string request_program = built_program("keldo_control_request").string();
    // The shell appends the exit status as a last line, so one comparison covers both the printed
    // answer and the status.
    EXPECT_EQ(
        command_output_lines(request_program + " " + control() + " GET_RUNNING_STATE 5; echo status $?"),
        (std::vector<std::string>{
            "ResponseTo: 1", "Type: GET_RUNNING_STATE",
            "[keldo.pb.controlmessages.v1.GetRunningStateResponseMessage.GetRunningStateResponse] {",
            "  State: RUNNINGSTATE_RUNNING", "  RecordingState: RECORDINGSTATE_RUNNING", "}", "status 0"}));
    // Standard error is dropped, which leaves only the status line: an unknown request name must
    // exit with 2 and print nothing on standard output.
    EXPECT_EQ(command_output_lines(request_program + " " + control() +
                                   " NO_SUCH_REQUEST 2>/dev/null; echo status $?"),
              std::vector<std::string>{"status 2"});

    // The files grow while the service records.
    const auto size_of = [&](const char* name)
    {
        // With an error code, file_size does not throw for a file that is not there yet but
        // returns the largest value. That would pass for a huge file in the comparisons below, so
        // it is turned into 0.
        std::error_code ignored;
        const auto size = fs::file_size(directory / name, ignored);
        return size == static_cast<std::uintmax_t>(-1) ? 0 : size;
    };
    // Both files must first hold something, and the sizes taken then are the baseline for the next
    // wait. Growth beyond it shows that data reaches the disk during the recording and not only
    // when the files are closed.
    ASSERT_TRUE(wait_until([&] { return size_of("signal.dat") > 0 && size_of("signal.idx") > 0; }));
    const auto data_size = size_of("signal.dat");
    const auto index_size = size_of("signal.idx");
    EXPECT_TRUE(
        wait_until([&] { return size_of("signal.dat") > data_size && size_of("signal.idx") > index_size; }));
    // Enough records for the later checks, which ask for at least 15 in each file after the stop.
    ASSERT_TRUE(wait_until([&] { return data_records(directory / "signal.dat").size() >= 15; },
                           std::chrono::seconds(10)));

    // Both requests go through one client call and are answered in order, so lines[0] belongs to
    // the recording and lines[1] to the pipeline.
    const auto lines = client({request(stop_recording, 4), request(stop_pipeline, 5)});
    EXPECT_TRUE(contains(lines[0], answered(stop_recording, 4))) << lines[0];
    EXPECT_TRUE(contains(lines[1], R"("response_to": 5, "type": 53)")) << lines[1];
    EXPECT_TRUE(reaches(stopped));
    // The example replay pipeline finds the recording in the same service.
    const auto replay = client({"set_pipeline:6:" + built_program("pipelines/replay.kdp").string()});
    EXPECT_TRUE(contains(replay[0], answered(51, 6))) << replay[0];
    EXPECT_TRUE(reaches(initialized)) << service->output();
    const auto replaying = start_pipeline_request(7);
    EXPECT_TRUE(contains(replaying, answered(start_pipeline, 7))) << replaying;
    EXPECT_TRUE(reaches(running));
    // The output and the files are examined only after the exit, when the service can no longer
    // add to them.
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    // Python's protobuf reads every record and finds each index entry at its record.
    const auto plain = data_records(directory / "signal.dat");
    // The two writers need not have the same number of records, so each summary below is compared
    // with the count of its own file.
    const auto hashed = data_records(directory / "signal_sha256.dat");
    ASSERT_GE(plain.size(), 15u);
    ASSERT_GE(hashed.size(), 15u);
    // The expected count comes from the data file itself. The text stops at "lasts " because the
    // duration differs from run to run.
    EXPECT_TRUE(contains(service->output(), "filename 'signal' has 1 files, " + std::to_string(plain.size()) +
                                                " messages and lasts "))
        << service->output();
    const auto printed = print_recording({directory / "signal.dat", directory / "signal_sha256.dat"});
    ASSERT_EQ(printed.summaries.size(), 2u) << printed.output;
    // After an orderly stop each record has its index entry, so both numbers are the same; the
    // test with the killed service allows fewer entries.
    EXPECT_EQ(printed.summaries[0], summary(plain.size(), plain.size()));
    EXPECT_EQ(printed.summaries[1], summary(hashed.size(), hashed.size()));
    ASSERT_EQ(printed.records.size(), plain.size() + hashed.size()) << printed.output;
    for (const auto& record : printed.records)
    {
        EXPECT_TRUE(contains(record, R"(Name: "sinusoid")")) << record;
        EXPECT_TRUE(contains(record, "DoubleValue: ")) << record;
        EXPECT_TRUE(contains(record, "Stamp: ")) << record;
    }

    // sha256sum agrees with the digest file; the plain writer writes none.
    const std::string digest = read_file(directory / "signal_sha256.dat.sha256");
    // 64 hexadecimal digits and a newline make 65 characters.
    ASSERT_EQ(digest.size(), 65u) << digest;
    EXPECT_EQ(digest.back(), '\n');
    // The digest file has no file name in it, so the line that sha256sum -c reads is put together
    // here: digest, two spaces, name. Changing into the directory first keeps the path out of the
    // "OK" line.
    EXPECT_EQ(command_output_lines("cd '" + directory.string() + "' && echo '" + digest.substr(0, 64) +
                                   "  signal_sha256.dat' | sha256sum -c 2>&1"),
              std::vector<std::string>{"signal_sha256.dat: OK"});
    EXPECT_FALSE(fs::exists(directory / "signal.dat.sha256"));

    // A File Reader plays every record in order into a counting sink, then the end-of-file signal.
    const auto pool = ext::bst::asio::Io_service_context::instance();
    // The plugins are loaded into this process before the engine is made, because the engine has
    // to create the location and the reader by their type names.
    const auto components = cmp::man::Component_manager::instance();
    components->set_plugin_search(cmp::man::search_plugin_path);
    components->load_plugins({KELDO_TEST_PLUGIN_DIR});
    // The reader's loop property is 0, so the recording is played once and a single end-of-file
    // signal can be waited for.
    const auto engine = sch::make_scheduler_engine(
        parse_pipeline(v2_pipeline(component(1, "location", location_type,
                                             property("recording_location_directory", root().string())) +
                                   component(2, "reader", reader_type,
                                             property("filename_stem", "signal") + property("loop", "0") +
                                                 property("interval_duration", "0.001")) +
                                   connection(1, "file_reader_output", 2, "recording_location_input"))),
        true, nullptr, po::Enable_option::off, boost::posix_time::seconds(5), 10, {});
    ASSERT_NE(engine, nullptr);
    const auto index = engine->data().component_index("reader");
    ASSERT_TRUE(index);
    // The sink is attached before initialize and start, so it misses no early message. Being
    // declared after the engine, it is also destroyed before it.
    Component_outputs sink(*engine->data().component(*index));
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    // The end-of-file signal comes after the last record, so once it is there the engine can be
    // stopped without losing any.
    EXPECT_TRUE(wait_until([&] { return sink.on("eof").size() == 1; }));
    engine->stop();
    const auto played = sink.all();
    // One message per record plus the end-of-file signal: 15 records make 16 messages.
    ASSERT_EQ(played.size(), plain.size() + 1);
    for (std::size_t i = 0; i < plain.size(); ++i)
    {
        ASSERT_EQ(played[i].pipe, "output");
        const auto message = cmp::message_cast<cmp::msg::Base_type_safe_message>(played[i].message);
        // Comparing the serialized bytes with the payload on disk covers the whole message, not
        // just chosen fields.
        EXPECT_EQ(message->get_base_type_safe()->read()->SerializePartialAsString(), plain[i].payload) << i;
    }
    EXPECT_EQ(played.back().pipe, "eof");
}

// Stop and start go out in one client call, so that they follow each other as closely as possible.
TEST_F(Recording_service, a_recording_stopped_and_started_again_at_once_goes_on_in_a_new_directory)
{
    auto service = start();
    const fs::path first = record();
    ASSERT_FALSE(first.empty()) << service->output();
    // Within one second the second start finds its directory name taken and waits for the next.
    const auto lines = client({request(stop_recording, 4), request(start_recording, 5)});
    EXPECT_TRUE(contains(lines[0], answered(stop_recording, 4))) << lines[0];
    EXPECT_TRUE(contains(lines[1], answered(start_recording, 5))) << lines[1];
    // Unlike in record(), the new directory is not expected together with the answer, so it is
    // polled for up to five seconds.
    EXPECT_TRUE(wait_until([&] { return subfolders(root()).size() == 2; }, std::chrono::seconds(5)))
        << service->output();
    const auto directories = subfolders(root());
    ASSERT_EQ(directories.size(), 2u);
    // The test relies on subfolders listing the older directory first; directories[1] is then the
    // new one.
    EXPECT_EQ(directories[0], first);
    // A new directory alone proves little: records must also arrive in it.
    EXPECT_TRUE(wait_until([&] { return data_records(directories[1] / "signal.dat").size() >= 3; }))
        << service->output();
    EXPECT_TRUE(
        contains(client({request(running_state, 7)})[0], R"("RecordingState": "RECORDINGSTATE_RUNNING")"));
    // The recording is still running here, and the service must nevertheless exit with 0.
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    // The first directory's files were closed by the stop, with their digest.
    const auto digest = read_file(first / "signal_sha256.dat.sha256");
    EXPECT_EQ(command_output_lines("cd '" + first.string() + "' && echo '" + digest.substr(0, 64) +
                                   "  signal_sha256.dat' | sha256sum -c 2>&1"),
              std::vector<std::string>{"signal_sha256.dat: OK"});
}

// A pipeline file in the test's folder: a clock feeding a File Writer into
// each of the Recording Locations with the given roots.
fs::path clocked_writers(const fs::path& folder, const std::string& name,
                         const std::vector<std::string>& roots, const std::string& clock_properties = "")
{
    const std::string writer_type =
        "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
    // The extra properties apply to the clock only; one test uses them to give it an instance id
    // that is already taken.
    std::string settings = component(1, "clock", "keldo::cmp::msg::Clock_component",
                                     property("frequency", "20") + clock_properties);
    // Ids go up in pairs after the clock's 1: two roots give location0 id 2, writer0 id 3,
    // location1 id 4 and writer1 id 5. Ids must stay distinct, as the connections refer to them.
    int id = 2;
    for (std::size_t i = 0; i < roots.size(); ++i, id += 2)
    {
        const std::string n = std::to_string(i);
        // The stems w0 and w1 keep the files apart when two locations record into the same
        // directory.
        settings += component(id, "location" + n, location_type,
                              property("recording_location_directory", roots[i]) +
                                  property("maximum_disk_usage_fraction", "1"));
        settings += component(id + 1, "writer" + n, writer_type, property("filename_stem", "w" + n));
        // The clock drives each writer, and each writer is connected to its own location, the one
        // whose id is one lower.
        settings += connection(1, "output", id + 1, "input") +
                    connection(id + 1, "recording_location_output", id, "file_writer_input");
    }
    const fs::path file = folder / (name + ".kdp");
    EXPECT_TRUE(pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), file));
    return file;
}

// Both roots are relative to the service's working folder and name root(), once with a trailing
// slash. Treating them as two places would show up as a second directory or as one writer's file
// missing from the first.
TEST_F(Recording_service, locations_whose_roots_name_one_folder_differently_record_into_one_directory)
{
    auto service = start();
    const fs::path file = clocked_writers(folder_.path(), "two_names", {"recordings", "recordings/"});
    const auto set = client({"set_pipeline:1:" + file.string()});
    ASSERT_TRUE(contains(set[0], answered(51, 1))) << set[0];
    ASSERT_TRUE(reaches(initialized)) << service->output();
    start_pipeline_request(2);
    const auto started = client({request(start_recording, 3)});
    EXPECT_TRUE(contains(started[0], answered(start_recording, 3))) << started[0];
    EXPECT_TRUE(
        contains(client({request(running_state, 4)})[0], R"("RecordingState": "RECORDINGSTATE_RUNNING")"))
        << service->output();
    const auto directories = subfolders(root());
    ASSERT_EQ(directories.size(), 1u) << service->output();
    // Both files are looked for in the one directory, so each writer must really record there.
    EXPECT_TRUE(wait_until(
        [&]
        {
            return data_records(directories[0] / "w0.dat").size() >= 3 &&
                   data_records(directories[0] / "w1.dat").size() >= 3;
        }))
        << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Recording_service, a_pipeline_whose_components_share_an_instance_id_is_refused_and_leaves_no_pipeline)
{
    auto service = start();
    // A valid pipeline runs first, so that reaching the state without a pipeline shows the refused
    // one also removed its predecessor, not merely that none was ever set.
    const fs::path good = clocked_writers(folder_.path(), "good", {"recordings"});
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + good.string()})[0], answered(51, 1)));
    ASSERT_TRUE(reaches(initialized)) << service->output();
    start_pipeline_request(2);
    ASSERT_TRUE(reaches(running)) << service->output();

    // The clock takes the writer's name as its instance id.
    const fs::path twice =
        clocked_writers(folder_.path(), "twice", {"recordings"}, property("instance_id", "writer0"));
    // The answer is not checked; the outcome is read from the running state and the service's
    // output.
    client({"set_pipeline:3:" + twice.string()});
    EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_NO_PIPELINE")")) << service->output();
    // The message comes from another process and may arrive later than the state change, so the
    // output is polled.
    EXPECT_TRUE(wait_until(
        [&]
        {
            return contains(service->output(),
                            "Scheduler engine: Error creating component 'writer0': keldo::sch: "
                            "The instance id 'writer0' is used by another component of the "
                            "pipeline.");
        }))
        << service->output();
    // Nothing is left running: a stop and a start find no pipeline.
    client({request(stop_pipeline, 4), request(start_pipeline, 5)});
    EXPECT_TRUE(contains(client({request(running_state, 6)})[0], R"("State": "RUNNINGSTATE_NO_PIPELINE")"));
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

// SIGKILL cannot be caught, so the writers get no chance to finish their files. What is left is
// read by the recording reader and by Python, first as it is and then with the last record cut.
TEST_F(Recording_service, files_of_a_service_killed_while_recording_read_back_up_to_the_cut)
{
    auto service = start();
    const fs::path directory = record();
    ASSERT_FALSE(directory.empty()) << service->output();
    // Both writers, since either may be one tick behind the other when the kill comes.
    ASSERT_TRUE(wait_until(
        [&]
        {
            return index_records(directory / "signal.idx").size() >= 10 &&
                   index_records(directory / "signal_sha256.idx").size() >= 10;
        },
        std::chrono::seconds(10)))
        << service->output();
    service->send(SIGKILL);
    EXPECT_EQ(service->wait_for_exit(), -1);

    // Captures what the readers in this test process log from here on; the warnings are counted at
    // the end.
    Captured_log log;
    for (const std::string stem : {"signal", "signal_sha256"})
    {
        const fs::path data = directory / (stem + ".dat");
        const auto records = data_records(data);
        const auto entries = index_records(directory / (stem + ".idx"));
        ASSERT_GE(entries.size(), 10u) << stem;
        // An entry is written after its record, never before.
        ASSERT_GE(records.size(), entries.size()) << stem;

        // Every record with an index entry is delivered, in order, and the scan counts the entries.
        std::uint64_t counted = 0;
        // More records may be delivered than were counted: with 12 records and 10 entries the scan
        // counts 10, yet the records after the last entry can be read too.
        const auto delivered = read_back(root(), directory.filename(), stem, &counted);
        EXPECT_EQ(counted, entries.size()) << stem;
        ASSERT_GE(delivered.size(), entries.size()) << stem;
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            // An index entry holds the byte offset at which its record starts in the data file.
            EXPECT_EQ(entries[i].entry.offset(), records[i].offset) << stem << i;
            EXPECT_EQ(delivered[i]->SerializePartialAsString(), records[i].payload) << stem << i;
        }
        const auto printed = print_recording({data});
        ASSERT_EQ(printed.summaries.size(), 1u) << printed.output;
        EXPECT_EQ(printed.summaries[0], summary(records.size(), entries.size())) << printed.output;

        // A tail cut inside the last record's payload, or inside its length, ends the file
        // before that record; the scan and the records before it are unaffected.
        const auto& last = records.back();
        // A record is a four-byte length followed by its payload. For a last record at offset 1000
        // with 60 payload bytes the cuts fall at 1034, in the middle of the payload, and at 1002,
        // in the middle of the length.
        for (const std::uint64_t cut_at : {last.offset + 4 + last.payload.size() / 2, last.offset + 2})
        {
            // Stem and cut position make each root unique, since copy_file fails on an existing
            // target. The directory keeps its name below the new root, and the original files stay
            // whole for the next cut.
            const fs::path cut_root = folder_.path() / ("cut_" + stem + std::to_string(cut_at));
            fs::create_directories(cut_root / directory.filename());
            for (const char* extension : {".dat", ".idx"})
                fs::copy_file(directory / (stem + extension),
                              cut_root / directory.filename() / (stem + extension));
            // Only the data file is shortened. The index keeps all its entries and may therefore
            // point to a record that is no longer complete.
            fs::resize_file(cut_root / directory.filename() / (stem + ".dat"), cut_at);
            const auto kept = read_back(cut_root, directory.filename(), stem);
            // Only the cut record is lost: 12 records leave 11 for both cuts.
            ASSERT_EQ(kept.size(), records.size() - 1) << stem << " cut at " << cut_at;
            for (std::size_t i = 0; i < kept.size(); ++i)
                EXPECT_EQ(kept[i]->SerializePartialAsString(), records[i].payload) << stem << i;
            const auto printed_cut = print_recording({cut_root / directory.filename() / (stem + ".dat")});
            // The Python reader names the start of the incomplete record, not the end of the file,
            // so both cuts report the same offset.
            EXPECT_TRUE(contains(printed_cut.output, "cut " + std::to_string(last.offset)))
                << printed_cut.output;
        }
    }
    // At least the two cuts inside a payload are reported.
    std::size_t warnings = 0;
    for (const auto& message : log.messages())
        warnings += contains(message, "ends inside a record.") ? 1 : 0;
    // This is only a lower bound, as the kill itself may also have left an incomplete record at
    // the end of a file.
    EXPECT_GE(warnings, 2u);
}


// The presentation layer's disk source (the GUI's reader) plays what the
// service recorded, and it and the service's File Reader take each other's
// ".cache" files as they are.
TEST_F(Recording_service, the_disk_source_plays_the_recording_and_shares_the_cache_with_the_file_reader)
{
    // Nanoseconds are kept so that a rewrite within the same second is noticed: 5 s and 7 ns give
    // 5000000007.
    const auto modified = [](const fs::path& file)
    {
        struct stat status
        {
        };
        EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
        return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    };
    // Starts a new service and brings it to replaying; the caller has to end it. It uses the ids
    // first_id and first_id + 1.
    const auto replay_in_service = [&](int first_id)
    {
        // At Debug the File Reader says what it found.
        auto service = start("Debug");
        const auto replay = client({"set_pipeline:" + std::to_string(first_id) + ":" +
                                    built_program("pipelines/replay.kdp").string()});
        EXPECT_TRUE(contains(replay[0], answered(51, first_id))) << replay[0];
        EXPECT_TRUE(reaches(initialized)) << service->output();
        const auto replaying = start_pipeline_request(first_id + 1);
        EXPECT_TRUE(contains(replaying, answered(start_pipeline, first_id + 1))) << replaying;
        EXPECT_TRUE(reaches(running));
        return service;
    };

    // Declared outside the block because the recording outlives the service that made it. Each
    // service in this test is ended within its own block before the next one starts.
    fs::path directory;
    {
        auto service = start();
        directory = record();
        ASSERT_FALSE(directory.empty()) << service->output();
        // Twelve records are more than the ten of the preview, so the preview has to stop at its
        // limit and not at the end of the recording.
        ASSERT_TRUE(wait_until([&] { return data_records(directory / "signal.dat").size() >= 12; },
                               std::chrono::seconds(20)));
        client({request(stop_recording, 4), request(stop_pipeline, 5)});
        EXPECT_TRUE(reaches(stopped));
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    }
    const fs::path cache = directory / "signal.cache";
    const auto records = data_records(directory / "signal.dat");

    // The service's File Reader writes the cache when it finds the recording.
    {
        auto service = replay_in_service(6);
        // The wait only shows that the cache exists; its content and time are read after the
        // service has exited, when it is no longer being written.
        EXPECT_TRUE(wait_until([&] { return fs::exists(cache); })) << service->output();
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    }
    ASSERT_TRUE(fs::exists(cache));
    const std::string service_cache = read_file(cache);
    const auto service_written = modified(cache);

    // The disk source previews the first ten records, in order, and takes
    // the service's cache without writing it again.
    const auto play_in_gui = [&]
    {
        pb::controlmessages::v1::OutputCatalogEntry entry;
        entry.set_url("keldo:/location/" + root().string());
        entry.set_name("recordings");
        entry.set_direction(pb::controlmessages::v1::OutputCatalogEntry::OUTGOING);
        auto* option = entry.add_options();
        option->set_key("filename_stem");
        option->set_value("signal");
        // push is called while the source plays on its own thread and the test polls count(), so
        // both take the mutex. Serializing happens before the lock, which then covers only the
        // vector.
        struct Sink : lyr::prs::Sink_push<lyr::prs::Safe_message>
        {
            void push(lyr::prs::Source_push<lyr::prs::Safe_message>*, const lyr::prs::Safe_message& message) override
            {
                std::string bytes;
                message->read()->SerializePartialToString(&bytes);
                const std::lock_guard<std::mutex> lock(mutex);
                received.push_back(bytes);
            }
            std::size_t count()
            {
                const std::lock_guard<std::mutex> lock(mutex);
                return received.size();
            }
            std::mutex mutex;
            std::vector<std::string> received;
        };
        auto source = std::make_shared<lyr::prs::runnable::Filewriter_source_adapter>(entry);
        auto sink = std::make_shared<Sink>();
        sink->connect(std::static_pointer_cast<lyr::prs::Source_push<lyr::prs::Safe_message>>(source));
        // start() gets its own thread so that the test can watch the sink and then call stop();
        // join waits until start() has returned. The thread holds its own reference to the source.
        std::thread playing([source] { source->start(); });
        EXPECT_TRUE(wait_until([&] { return sink->count() == 10; }));
        const auto intervals = source->intervals();
        source->stop();
        playing.join();
        EXPECT_EQ(intervals.size(), 1u);
        // The returned copy is made while the lock is still held.
        const std::lock_guard<std::mutex> lock(sink->mutex);
        return sink->received;
    };
    const auto previewed = play_in_gui();
    // A record delivered after the wait had seen ten would show up here as an eleventh.
    ASSERT_EQ(previewed.size(), 10u);
    for (std::size_t i = 0; i < previewed.size(); ++i)
        EXPECT_EQ(previewed[i], records.at(i).payload) << i;
    // The time shows that the cache was not rewritten, even with equal content; the bytes are
    // compared as well.
    EXPECT_EQ(modified(cache), service_written);
    EXPECT_EQ(read_file(cache), service_cache);

    // The other way round: the cache the disk source writes is the one the
    // service's File Reader then uses.
    fs::remove(cache);
    EXPECT_EQ(play_in_gui().size(), 10u);
    ASSERT_TRUE(fs::exists(cache));
    // The first eight bytes are left out and may differ; everything after them must be identical.
    EXPECT_EQ(read_file(cache).substr(8), service_cache.substr(8));
    const auto gui_written = modified(cache);
    {
        auto service = replay_in_service(8);
        // Waiting for this line makes sure the File Reader has looked at the recording before the
        // service is stopped; otherwise an unchanged cache time would prove nothing.
        EXPECT_TRUE(wait_until(
            [&] {
                return contains(service->output(),
                                "filename 'signal' has 1 files, " + std::to_string(records.size()));
            }))
            << service->output();
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    }
    EXPECT_EQ(modified(cache), gui_written);
}

} // namespace
} // namespace keldo::test
