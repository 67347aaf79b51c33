// The recording plugins in pipelines that the synchronous scheduler engine
// builds from pipeline descriptions: one records what arrives on a pipeline
// input, a second plays it back through the same Recording Location.
#include "diskio_plugins.h"

#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"
#include "keldo/sch/scheduler_pipe.h"
#include "keldo/util/rec/recording_manager.h"

#include "support/component/component_outputs.h"
#include "support/component/pipeline_text.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using namespace keldo::test;
using keldo::util::rec::Recording_manager;

// Pipeline descriptions pick a component's class by these full type names, so each string has to
// match the name under which the loaded plugin offers its class. A renamed class needs its string
// changed here too.
const std::string location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";
const std::string writer_type =
    "keldo::cmp::plg::diskio::file_writer::base_type_writer_sha256::Base_type_writer_sha256";
const std::string plain_writer_type =
    "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
const std::string reader_type = "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader";

// Wraps the settings into a complete pipeline description, parses it and builds an engine from it.
// A synchronous engine, the default, has handled a message when the call that sends it returns, so
// a test can stop right after its last message. With false the messages pass through the
// executor's queues, and the test has to leave them time before it stops.
std::shared_ptr<keldo::sch::Scheduler_engine> engine_of(const std::string& settings, bool synchronous = true)
{
    return keldo::sch::make_scheduler_engine(parse_pipeline(v2_pipeline(settings)), synchronous, nullptr,
                                             keldo::po::Enable_option::off, boost::posix_time::seconds(5), 10,
                                             {});
}

// Goes from name to index to component. An unknown name gives a null pointer, so callers assert on
// the result before they dereference it.
std::shared_ptr<keldo::cmp::Component> component_named(keldo::sch::Scheduler_engine& engine,
                                                       const std::string& name)
{
    const auto index = engine.data().component_index(name);
    return index ? engine.data().component(*index) : nullptr;
}

// GoogleTest builds a new fixture object for each test, so each starts with a fresh root folder.
// The managers come from instance() calls, so a test has to end its recording itself and not leave
// it running for the next one.
class Recording_pipeline : public ::testing::Test
{
  protected:
    Recording_pipeline()
    {
        // The search function is set before the folder is loaded, and both happen in the
        // constructor because engine_of can only build components whose plugins are already known.
        components->set_plugin_search(keldo::cmp::man::search_plugin_path);
        components->load_plugins({KELDO_TEST_PLUGIN_DIR});
    }

    // The Recording Location, at the fixture's root unless another is given.
    std::string location(const fs::path& folder = {}) const
    {
        // The location has component number 2 in every pipeline here, and the connections in the
        // tests refer to it by that number. No other component may use it. The fraction of 1
        // allows the whole disk, so a nearly full machine does not stop the recording.
        return component(
            2, "location", location_type,
            property("recording_location_directory", (folder.empty() ? root.path() : folder).string()) +
                property("maximum_disk_usage_fraction", "1"));
    }

    // Feeds the pipeline input "in" from the signal, starts the engine and
    // records, or records first and then starts the engine.
    void record_input(keldo::sch::Scheduler_engine& engine, keldo::sch::Scheduler_pipe::Source_signal& input,
                      bool recording_first = false)
    {
        // The ASSERT macros only return from this helper, not from the test that called it.
        // Callers therefore wrap the call in ASSERT_NO_FATAL_FAILURE, otherwise they would go on
        // with an engine that never started.
        const auto index = engine.data().pipe_index("in");
        ASSERT_TRUE(index);
        // The signal is attached before the engine is initialized. It belongs to the caller, who
        // sends messages by calling it and so has to keep it as long as it feeds the pipeline.
        ASSERT_TRUE(engine.data().pipe(*index)->attach_source(input));
        ASSERT_TRUE(engine.initialize());
        if (recording_first)
            manager->start_recording();
        ASSERT_TRUE(engine.start());
        if (!recording_first)
            manager->start_recording();
        // Checked after both orders of starting. With recording_first it also shows that starting
        // the engine leaves a running recording as it is.
        ASSERT_EQ(manager->recording_state(), Recording_manager::recording);
    }

    // Members are destroyed in reverse order of declaration: the temporary folder goes first, then
    // the references to the managers, and this reference to the I/O service is released last.
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool =
        keldo::ext::bst::asio::Io_service_context::instance();
    std::shared_ptr<keldo::cmp::man::Component_manager> components =
        keldo::cmp::man::Component_manager::instance();
    std::shared_ptr<Recording_manager> manager = Recording_manager::instance();
    Temporary_folder root;
};

// The two halves use separate engines. The inner scope ends the recording engine before the
// playback engine is built, so the reader can get the messages only from the files on disk.
TEST_F(Recording_pipeline, records_a_pipeline_input_and_plays_it_back)
{
    {
        const auto engine = engine_of(input_pipe(1, "in") + location() +
                                      component(3, "writer", writer_type, property("filename_stem", "take")) +
                                      connection(1, "", 3, "input") +
                                      connection(3, "recording_location_output", 2, "file_writer_input"));
        ASSERT_NE(engine, nullptr);
        keldo::sch::Scheduler_pipe::Source_signal input;
        ASSERT_NO_FATAL_FAILURE(record_input(*engine, input));
        for (int i = 0; i < 5; ++i)
            input(base_type_message(stamped_message("take" + std::to_string(i), 100 + i)));
        // The recording ends while the writers are still started, and the engine stops after that.
        // The files are examined only when both are done.
        manager->stop_recording();
        engine->stop();
    }
    // One start and stop of the recording gives one subfolder of the location's directory. The
    // size is asserted first because the next lines index the vector.
    const auto directories = subfolders(root.path());
    ASSERT_EQ(directories.size(), 1u);
    EXPECT_EQ(data_records(directories[0] / "take.dat").size(), 5u);
    EXPECT_TRUE(fs::is_regular_file(directories[0] / "take.dat.sha256"));

    // This pipeline has no input pipe: the reader sends records by its own interval. With loop at
    // 0 it plays the recording once and then signals the end on "eof".
    const auto engine = engine_of(location() +
                                  component(4, "reader", reader_type,
                                            property("filename_stem", "take") + property("loop", "0") +
                                                property("interval_duration", "0.001")) +
                                  connection(2, "file_reader_output", 4, "recording_location_input"));
    ASSERT_NE(engine, nullptr);
    const auto reader = component_named(*engine, "reader");
    ASSERT_NE(reader, nullptr);
    // The collector is attached before the engine starts, since the reader may send its first
    // record at once and a later collector could miss it.
    Component_outputs outputs(*reader);
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    // The reader runs on its own timing, so the test waits for the end signal instead of a fixed
    // time. The signal follows the last record, so all five outputs have been collected by then.
    ASSERT_TRUE(wait_until([&] { return outputs.on("eof").size() == 1; }));
    engine->stop();
    const auto played = outputs.on("output");
    ASSERT_EQ(played.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(source_id_of(played[i]), "take" + std::to_string(i));
}

// Every writer of one Recording Location records, whether the recording
// started before the pipeline (its writers join it as they start) or after.
TEST_F(Recording_pipeline, every_writer_of_one_location_records_whichever_starts_first)
{
    // Each order gets its own temporary folder. In a shared one the second round would find two
    // recording directories and the check for exactly one would fail.
    for (const bool recording_first : {true, false})
    {
        SCOPED_TRACE(recording_first ? "recording first" : "pipeline first");
        const Temporary_folder folder;
        {
            // The one input pipe feeds three writers, and all three connect to the same input of
            // the location. Their files land in one directory, so the filename stems have to
            // differ. Five messages sent therefore mean five records in each of three files, not
            // fifteen in one.
            const auto engine =
                engine_of(input_pipe(1, "in") + location(folder.path()) +
                          component(3, "first", plain_writer_type, property("filename_stem", "first")) +
                          component(4, "second", writer_type, property("filename_stem", "second")) +
                          component(5, "third", plain_writer_type, property("filename_stem", "third")) +
                          connection(1, "", 3, "input") + connection(1, "", 4, "input") +
                          connection(1, "", 5, "input") +
                          connection(3, "recording_location_output", 2, "file_writer_input") +
                          connection(4, "recording_location_output", 2, "file_writer_input") +
                          connection(5, "recording_location_output", 2, "file_writer_input"));
            ASSERT_NE(engine, nullptr);
            keldo::sch::Scheduler_pipe::Source_signal input;
            ASSERT_NO_FATAL_FAILURE(record_input(*engine, input, recording_first));
            for (int i = 0; i < 5; ++i)
                input(base_type_message(stamped_message("take" + std::to_string(i), 100 + i)));
            manager->stop_recording();
            engine->stop();
        }
        const auto directories = subfolders(folder.path());
        ASSERT_EQ(directories.size(), 1u);
        for (const char* stem : {"first", "second", "third"})
            EXPECT_EQ(data_records(directories[0] / (std::string(stem) + ".dat")).size(), 5u) << stem;
    }
}

TEST_F(Recording_pipeline, the_executor_hands_both_writers_their_messages_in_the_order_of_arrival)
{
    const auto engine =
        engine_of(input_pipe(1, "in") + location() +
                      component(3, "plain", plain_writer_type, property("filename_stem", "plain")) +
                      component(4, "hashed", writer_type, property("filename_stem", "hashed")) +
                      connection(1, "", 3, "input") + connection(1, "", 4, "input") +
                      connection(3, "recording_location_output", 2, "file_writer_input") +
                      connection(4, "recording_location_output", 2, "file_writer_input"),
                  false);
    ASSERT_NE(engine, nullptr);
    keldo::sch::Scheduler_pipe::Source_signal input;
    ASSERT_NO_FATAL_FAILURE(record_input(*engine, input));
    // In bursts that the executor's queues mostly hold (ten waiting per
    // sender), so that all five workers have deliveries to run.
    constexpr int sent = 2000;
    for (int i = 0; i < sent; ++i)
    {
        input(base_type_message(stamped_message(std::to_string(i), 100 + i)));
        // Pauses after messages 7, 15, 23 and so on, which makes 250 pauses over the 2000
        // messages. Without them the sender would outrun the queues and many more messages would
        // be dropped.
        if (i % 8 == 7)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // Deliveries may still be waiting in the queues when the loop ends. The pause lets the workers
    // hand them to the writers before the recording stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    manager->stop_recording();
    engine->stop();

    const auto directories = subfolders(root.path());
    ASSERT_EQ(directories.size(), 1u);
    for (const char* stem : {"plain", "hashed"})
    {
        SCOPED_TRACE(stem);
        // Starts below the smallest number sent, so that a first record with number 0 does not
        // count as out of order.
        int previous = -1;
        int out_of_order = 0;
        const auto records = data_records(directories[0] / (std::string(stem) + ".dat"));
        // A loaded machine drops some (counted by the engine); order is what counts here.
        EXPECT_GT(records.size(), static_cast<std::size_t>(sent / 10));
        for (const auto& record : records)
        {
            keldo::pb::container::v1::BaseType parsed;
            ASSERT_TRUE(parsed.ParseFromString(record.payload));
            const int number = std::stoi(parsed.sourceid());
            // The comparison adds 1 when a number is lower than the one before it. The sequence 4,
            // 7, 6, 8 counts one, at the 6. Gaps left by dropped messages, such as 4 followed by
            // 7, count nothing.
            out_of_order += number < previous;
            previous = number;
        }
        EXPECT_EQ(out_of_order, 0);
    }
}

} // namespace
