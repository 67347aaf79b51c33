/*
 * Runs the file reader plugin through its component interface and checks what it logs, sends and
 * refuses. The tests write real recordings into a temporary folder, point a reader at them, mostly
 * through a connected recording location, and pass the connection table's context to
 * initialize_component. Initialization comes before start_component, and clock messages are
 * delivered by hand after that. One test builds a whole scheduler engine instead, because holding
 * back for a slow receiver needs a running pipeline. Log lines are caught by a Captured_log that
 * has to exist before the call that writes them.
 */
#include "diskio_plugins.h"

#include "keldo/cmp/man/component_manager.h"
#include "keldo/exception.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "support/component/component_outputs.h"
#include "support/component/connection_table.h"
#include "support/component/pipeline_components.h"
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
using keldo::cmp::Directory_path;
using keldo::test::Captured_log;
using keldo::test::Connection_table;
using keldo::test::create_plugin;
using keldo::test::logged;
using keldo::test::set_value;
using keldo::util::rec::Recording_message;

// Records "<stem>0".. into root/<directory>/<stem>.dat and .idx.
void record(const fs::path& directory, const std::string& stem, int count, std::uint64_t first_stamp)
{
    // The message below announces a directory that already exists, so it is made here first.
    fs::create_directories(directory);
    auto node =
        std::make_shared<keldo::msg::container::v1::Recording_location_writer_node<std::nullptr_t>>(stem);
    // The node learns its directory before it is told to start, and records are written only after
    // both messages.
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, directory));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
    // Stamps rise by one per record: a count of 3 from stamp 20 writes stem0, stem1 and stem2 with
    // stamps 20, 21 and 22. The durations expected in the tests follow from this.
    for (int i = 0; i < count; ++i)
        node->write(std::make_shared<keldo::msg::container::v1::Base_type_safe>(
            keldo::test::stamped_message(stem + std::to_string(i), first_stamp + i)));
}

// Gives each test a fresh temporary root and an empty connection table. Members are destroyed in
// reverse order, so the table goes before the folder that its components point to.
class Reader_test : public ::testing::Test
{
  protected:
    // The instance is always called 'r', which is why the expected log lines begin with "File
    // Reader 'r'". The default directory "*" takes in every directory below the root that holds
    // the stem.
    std::shared_ptr<keldo::cmp::Component> reader_of(const std::string& stem,
                                                     const std::string& directory = "*")
    {
        auto reader = create_plugin(keldo::test::reader_plugin, "r");
        set_value(*reader, "filename_stem", stem);
        set_value(*reader, "recording_directory", directory);
        // Without looping the reader comes to an end, which the end-of-file check relies on.
        set_value(*reader, "loop", false);
        return reader;
    }

    // The id is a parameter because one test connects two locations with the same root.
    std::shared_ptr<keldo::cmp::Component> location_at(const std::string& id, const fs::path& root)
    {
        auto location = create_plugin(keldo::test::location_plugin, id);
        set_value(*location, "recording_location_directory", Directory_path{root});
        return location;
    }

    keldo::test::Temporary_folder root;
    Connection_table table;
};

TEST_F(Reader_test, reads_the_root_of_its_location_or_one_directory_below_it)
{
    // The two directories share a stem but not their stamps: 10 and 11 in the first, 20 to 22 in
    // the second.
    record(root.path() / "2020", "cam", 2, 10);
    record(root.path() / "2021", "cam", 3, 20);
    Captured_log log;
    const auto location = location_at("loc", root.path());
    const auto reader = reader_of("cam", "2020");
    table.connect(location, "file_reader_output", reader, "recording_location_input");
    // The clock input is connected as well, but the ticks themselves are handed in by the test
    // further down.
    table.connect(location, "tick", reader, "clock_input");
    ASSERT_TRUE(reader->initialize_component(table.context()));
    // Only 2020 is selected: one file, two messages, and a duration of 11 - 10 = 1 microsecond.
    EXPECT_TRUE(logged(
        log,
        "File Reader 'r': Recording with location '" + root.path().string() +
            "', directory '2020' and filename 'cam' has 1 files, 2 messages and lasts 00:00:00.000001."));
    ASSERT_TRUE(reader->start_component());
    // Collects outputs from here on, so it has to be attached before the first tick.
    keldo::test::Component_outputs outputs(*reader);
    // Three ticks for two records: the surplus one must not produce a third message, and exactly
    // one end-of-file signal is sent over the whole run.
    for (int i = 0; i < 3; ++i)
        reader->receive("clock_input", keldo::test::clock_tick(), {});
    ASSERT_EQ(outputs.on("output").size(), 2u);
    EXPECT_EQ(keldo::test::source_id_of(outputs.on("output")[1]), "cam1");
    EXPECT_EQ(outputs.on("eof").size(), 1u);
    EXPECT_TRUE(reader->stop_component());

    // The stopped reader is initialized again with a new setting and must look at the disk afresh.
    // Both directories now count: 2 + 3 = 5 messages, lasting 22 - 10 = 12 microseconds.
    set_value(*reader, "recording_directory", std::string("*"));
    ASSERT_TRUE(reader->initialize_component(table.context()));
    EXPECT_TRUE(logged(
        log, "File Reader 'r': Recording with location '" + root.path().string() +
                 "', directory '*' and filename 'cam' has 2 files, 5 messages and lasts 00:00:00.000012."));
}

TEST_F(Reader_test, without_a_location_it_warns_and_reads_its_own_root)
{
    record(root.path() / "d", "own", 1, 5);
    Captured_log log;
    const auto reader = reader_of("own");
    set_value(*reader, "recording_location_directory", Directory_path{root.path()});
    // Added without any connection: the context knows the reader, but its location pipe stays
    // empty, so the reader's own root property applies.
    table.add(reader);
    ASSERT_TRUE(reader->initialize_component(table.context()));
    // Both lines are only warnings, as initialization has succeeded.
    EXPECT_TRUE(logged(log, "File Reader 'r': No component connected to input pipe 'Recording Location'."));
    EXPECT_TRUE(logged(log, "File Reader 'r': Please use the Recording Location component."));
}

TEST_F(Reader_test, refuses_what_it_cannot_read)
{
    record(root.path() / "d", "cam", 1, 5);
    // One pair of settings and the exact log line with which the reader must refuse it.
    struct Case
    {
        std::string stem;
        std::string directory;
        std::string message;
    };
    // In turn: an absolute directory, a stem with a path separator, and a valid stem for which no
    // recording exists, although the root does hold one for "cam".
    const std::vector<Case> cases = {
        {"cam", "/abs",
         "File Reader 'r': Recording directory '/abs' is not relative with respect to recording location '" +
             root.path().string() + "'."},
        {"a/b", "*", "File Reader 'r': Recording filename 'a/b' contains a directory."},
        {"nothing", "*",
         "File Reader 'r': Recording with location '" + root.path().string() +
             "', directory '*' and filename 'nothing' is empty."},
    };
    const auto location = location_at("loc", root.path());
    for (const Case& c : cases)
    {
        // Log and table are new for each case, so a line from an earlier case cannot satisfy the
        // check and the location pipe has exactly one connection.
        Captured_log log;
        const auto reader = reader_of(c.stem, c.directory);
        Connection_table own;
        own.connect(location, "file_reader_output", reader, "recording_location_input");
        EXPECT_FALSE(reader->initialize_component(own.context())) << c.message;
        EXPECT_TRUE(logged(log, c.message)) << c.message;
    }

    Captured_log log;
    const auto reader = reader_of("cam");
    table.connect(location, "file_reader_output", reader, "recording_location_input");
    // Both locations name the same root, so the refusal comes from their number and not from a
    // conflict between directories.
    table.connect(location_at("loc2", root.path()), "file_reader_output", reader, "recording_location_input");
    EXPECT_FALSE(reader->initialize_component(table.context()));
    EXPECT_TRUE(logged(
        log, "File Reader 'r': 2 component(s) connected to input pipe 'Recording Location'. Should be 0-1."));

    // Construction from a map of stored values must throw the dedicated exception, even with these
    // values present.
    keldo::cmp::Property_id_to_value_map values;
    values["instance_id"].values = {"r"};
    values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    values["user_data"].values = {""};
    EXPECT_THROW(create_plugin(keldo::test::reader_plugin, "r", &values),
                 keldo::cmp::Component_construction_from_properties_not_supported);
}

// A recording is no live source: read at a short interval into a receiver
// that cannot keep up, the reader waits for it, so every record arrives in
// order and nothing is dropped; a stop while it waits ends at once.
TEST_F(Reader_test, waits_for_a_receiver_that_cannot_keep_up)
{
    // At 5 ms a message the receiver needs at least 300 ms for 60 records, long enough for the
    // reader to run ahead of it.
    constexpr int count = 60;
    record(root.path() / "d", "cam", count, 10);
    // The pipeline text names components by type, so the test components and the plugins are
    // registered before an engine is built from it.
    const auto components = keldo::test::register_pipeline_components();
    components->load_plugins({KELDO_TEST_PLUGIN_DIR});
    // Builds location, reader and slow receiver in a row. The numbers in each connection are those
    // of the components it joins; only looping and the receiver's delay differ between the two
    // runs.
    const auto engine_of = [&](bool loop, const std::string& delay_ms)
    {
        using namespace keldo::test;
        return keldo::sch::make_scheduler_engine(
            parse_pipeline(v2_pipeline(
                component(1, "loc", "keldo::cmp::plg::diskio::recording_location::Recording_location",
                          property("recording_location_directory", root.path().string())) +
                component(2, "r", "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader",
                          property("filename_stem", "cam") + property("loop", loop ? "1" : "0") +
                              property("interval_duration", "0.001")) +
                component(3, "slow", pass_through_type(), property("process_delay_ms", delay_ms)) +
                connection(1, "file_reader_output", 2, "recording_location_input") +
                connection(2, "output", 3, "input"))),
            false, nullptr, keldo::po::Enable_option::off, boost::posix_time::seconds(5), 10, {});
    };
    // The id has to be one from the pipeline text, since the index found is dereferenced directly.
    const auto component_of = [](keldo::sch::Scheduler_engine& engine, const std::string& id)
    { return engine.data().component(*engine.data().component_index(id)); };

    Captured_log log;
    {
        const auto engine = engine_of(false, "5");
        ASSERT_NE(engine, nullptr);
        // Listens behind the slow component, so a message counts only once it has passed through
        // the receiver. It is attached before the start in order not to miss the first one.
        keldo::test::Component_outputs taken(*component_of(*engine, "slow"));
        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());
        EXPECT_TRUE(keldo::test::wait_until([&] { return taken.all().size() >= count; }));
        engine->stop();
        // Read again after the stop, so that surplus messages would show up in the exact count
        // too.
        const auto played = taken.all();
        ASSERT_EQ(played.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(keldo::test::source_id_of(played[i].message), "cam" + std::to_string(i));
    }
    // The engine's block has closed by now, so lines logged during its shutdown are searched as
    // well.
    for (const std::string& line : log.messages())
        EXPECT_EQ(line.find("dropped"), std::string::npos) << line;

    // The receiver takes a second a message: its queue is full at once, and
    // the reader waits with the next one when it is told to stop.
    const auto engine = engine_of(true, "1000");
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    // Gives the reader time to fill the queue while the receiver is still busy with its first
    // message. Looping keeps the recording from running out meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto before = std::chrono::steady_clock::now();
    // Stops the reader alone, so that the time measured does not include the receiver finishing
    // its message.
    EXPECT_TRUE(component_of(*engine, "r")->stop_component());
    // After the 200 ms pause the receiver still needs roughly 800 ms for its first message. A stop
    // that waited for room in the queue would therefore exceed the limit of 400 ms.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
                  .count(),
              400);
    engine->stop();
}

TEST_F(Reader_test, describes_its_pipes_and_properties)
{
    const auto reader = create_plugin(keldo::test::reader_plugin, "r");
    const auto ids = reader->properties().get_property_ids();
    // Compares the last six ids, in order; whatever properties come before them may change without
    // breaking the test.
    EXPECT_EQ(std::vector<std::string>(ids.end() - 6, ids.end()),
              (std::vector<std::string>{"recording_directory", "filename_stem", "interval_duration", "loop",
                                        "recording_location_directory", "branch"}));
    // std::get throws if the value holds another type, so this fixes the property's type along
    // with its default.
    EXPECT_EQ(std::get<std::uint32_t>(reader->properties().get_property("branch")->get_value()), 1u);
    EXPECT_EQ(std::get<std::string>(reader->properties().get_property("recording_directory")->get_value()),
              "*");
    const auto& info = reader->get_component_info();
    // The whole text is compared, including the space at its end.
    EXPECT_EQ(info.output_pipes().at("eof").description().str(),
              "End-of-file signal, sends an sensor value of 1 when the end of the file is reached. ");
    EXPECT_EQ(info.processing_policy(), 1);
}

} // namespace
