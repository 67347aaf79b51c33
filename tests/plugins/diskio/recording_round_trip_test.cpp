// Writers record through the recording manager into the directories of a
// Recording Location; a reader connected to the same location plays the
// recording back.
#include "diskio_plugins.h"

#include "keldo/ext/openssl/crypto/sha256.h"
#include "keldo/util/rec/recording_manager.h"

#include "support/component/component_outputs.h"
#include "support/component/connection_table.h"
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
using keldo::cmp::File_size;
using keldo::test::Component_outputs;
using keldo::test::Connection_table;
using keldo::util::rec::Recording_manager;

// The components are driven directly through their own interface, without a scheduler engine: the
// tests initialize, start, feed and stop them. A test first calls record_ten, which leaves a
// finished recording, and then has make_reader connect a reader to the same location.
class Round_trip_test : public ::testing::Test
{
  protected:
    Round_trip_test()
    {
        using namespace keldo::test;
        location = create_plugin(location_plugin, "location");
        set_value(*location, "recording_location_directory", Directory_path{root.path()});
        // Small limits and the whole disk, so that the test does not depend on the free space.
        set_value(*location, "maximum_size_per_writer", File_size{1 << 20});
        set_value(*location, "maximum_total_recording_size", File_size{1 << 20});
        set_value(*location, "maximum_disk_usage_fraction", 1.0);
        writer = create_plugin(writer_plugin, "writer");
        set_value(*writer, "filename_stem", std::string("plain"));
        hashed = create_plugin(sha256_writer_plugin, "hashed");
        set_value(*hashed, "filename_stem", std::string("hashed"));
        // Both writers connect to the same input of the location, so one recording puts the files
        // of both into one directory, told apart by their stems.
        writers.connect(writer, "recording_location_output", location, "file_writer_input");
        writers.connect(hashed, "recording_location_output", location, "file_writer_input");
    }

    // Records ten messages "m0".."m9" with stamps 1000..1009 through both writers.
    fs::path record_ten()
    {
        const auto& context = writers.context();
        // The location is started ahead of the writers that depend on it, and further down it is
        // stopped after them.
        for (const auto& component : {location, writer, hashed})
        {
            EXPECT_TRUE(component->initialize_component(context));
            EXPECT_TRUE(component->start_component());
        }
        manager->start_recording();
        EXPECT_EQ(manager->recording_state(), Recording_manager::recording);
        for (int i = 0; i < 10; ++i)
        {
            // Both writers receive the very same message object. The test that compares their data
            // files byte for byte depends on this.
            const auto message = keldo::test::base_type_message(
                keldo::test::stamped_message("m" + std::to_string(i), 1000 + i));
            EXPECT_TRUE(writer->receive("input", message, {}));
            EXPECT_TRUE(hashed->receive("input", message, {}));
        }
        manager->stop_recording();
        for (const auto& component : {writer, hashed, location})
            EXPECT_TRUE(component->stop_component());
        const auto directories = keldo::test::subfolders(root.path());
        // A function that returns a value cannot use the ASSERT macros, so the count is only
        // expected here. With no directory the caller gets an empty path, and its own file checks
        // fail instead of an index going out of range.
        EXPECT_EQ(directories.size(), 1u);
        return directories.empty() ? fs::path() : directories[0];
    }

    // Returns a reader that is connected but neither initialized nor started, so that the caller
    // can attach its output collector first and miss no record.
    std::shared_ptr<keldo::cmp::Component> make_reader(bool clock, bool loop,
                                                       const std::string& stem = "plain")
    {
        auto reader = keldo::test::create_plugin(keldo::test::reader_plugin, "reader");
        keldo::test::set_value(*reader, "filename_stem", stem);
        keldo::test::set_value(*reader, "loop", loop);
        keldo::test::set_value(*reader, "interval_duration", 0.001);
        readers.connect(location, "file_reader_output", reader, "recording_location_input");
        // Connecting the clock input makes the reader wait for ticks instead of using its
        // interval. The writer only serves as the other end of the connection: the test itself
        // delivers the ticks through receive.
        if (clock)
            readers.connect(writer, "clock", reader, "clock_input");
        return reader;
    }

    // Declared first and so destroyed last: the folder stays on disk until the components that
    // point into it are gone.
    keldo::test::Temporary_folder root;
    std::shared_ptr<Recording_manager> manager = Recording_manager::instance();
    std::shared_ptr<keldo::cmp::Component> location;
    std::shared_ptr<keldo::cmp::Component> writer;
    std::shared_ptr<keldo::cmp::Component> hashed;
    // Writers and readers have separate tables, each with its own context. The readers can thus be
    // connected and initialized after the writers have already run with theirs.
    Connection_table writers;
    Connection_table readers;
};

TEST_F(Round_trip_test, both_writers_record_into_the_directory_and_the_sha256_writer_adds_its_digest)
{
    const fs::path directory = record_ten();
    for (const char* file : {"plain.dat", "plain.idx", "hashed.dat", "hashed.idx", "hashed.dat.sha256"})
        EXPECT_TRUE(fs::is_regular_file(directory / file)) << file;
    EXPECT_FALSE(fs::exists(directory / "plain.dat.sha256"));
    EXPECT_EQ(keldo::test::read_file(directory / "plain.dat"),
              keldo::test::read_file(directory / "hashed.dat"));
    EXPECT_EQ(keldo::test::data_records(directory / "plain.dat").size(), 10u);

    // The expected digest is computed over the whole data file as it lies on disk. The digest file
    // holds just the hexadecimal text and a newline, without the file name that the sha256sum tool
    // would add.
    const std::string data = keldo::test::read_file(directory / "hashed.dat");
    keldo::ext::openssl::crypto::Sha256 digest;
    digest.update(data.data(), data.size());
    digest.final();
    EXPECT_EQ(keldo::test::read_file(directory / "hashed.dat.sha256"), digest.hex() + "\n");
}

TEST_F(Round_trip_test, a_clocked_reader_sends_one_record_per_tick_then_end_of_file_signals)
{
    record_ten();
    auto reader = make_reader(true, false);
    Component_outputs outputs(*reader);
    ASSERT_TRUE(reader->initialize_component(readers.context()));
    ASSERT_TRUE(reader->start_component());
    std::vector<keldo::cmp::Component::Input_message> ticks;
    // Twelve ticks meet ten records. Ticks 0 to 9 bring out m0 to m9, and ticks 10 and 11 find
    // nothing left and give one end signal each, hence two on "eof". The outputs are read right
    // after the loop without waiting, so each tick has to be answered within its receive call.
    for (int i = 0; i < 12; ++i)
    {
        ticks.push_back(keldo::test::clock_tick());
        EXPECT_TRUE(reader->receive("clock_input", ticks.back(), {}));
    }
    const auto sent = outputs.on("output");
    ASSERT_EQ(sent.size(), 10u);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(keldo::test::source_id_of(sent[i]), "m" + std::to_string(i));
        // The output is derived from its tick.
        EXPECT_EQ(sent[i]->get_synchronization_timestamp(), ticks[i]->get_synchronization_timestamp());
    }
    const auto end_of_file = outputs.on("eof");
    ASSERT_EQ(end_of_file.size(), 2u);
    const auto signal = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(end_of_file[0]);
    const auto& base_type = *signal->get_base_type_safe()->read();
    // The end signal is an ordinary message whose source is the id given to the reader when it was
    // created. It carries one sensor named "eof" with the single value 1 and one time coordinate.
    EXPECT_EQ(base_type.sourceid(), "reader");
    ASSERT_EQ(base_type.sensors_size(), 1);
    EXPECT_EQ(base_type.sensors(0).name(), "eof");
    ASSERT_EQ(base_type.sensors(0).doublevalue_size(), 1);
    EXPECT_EQ(base_type.sensors(0).doublevalue(0), 1.0);
    ASSERT_EQ(base_type.coordinates_size(), 1);
    EXPECT_TRUE(
        base_type.coordinates(0).HasExtension(keldo::pb::container::v1::coordinates::Time::coordinate));
    EXPECT_TRUE(reader->stop_component());
}

TEST_F(Round_trip_test, an_interval_reader_plays_once_and_ends_or_loops_with_a_signal_between_passes)
{
    record_ten();
    {
        auto reader = make_reader(false, false);
        Component_outputs outputs(*reader);
        ASSERT_TRUE(reader->initialize_component(readers.context()));
        ASSERT_TRUE(reader->start_component());
        ASSERT_TRUE(keldo::test::wait_until([&] { return outputs.on("eof").size() == 1; }));
        // The first end signal alone would not show that the reader has finished. The extra time
        // would let a second pass appear, and the counts below would then exceed 10 and 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(outputs.on("output").size(), 10u);
        EXPECT_EQ(outputs.on("eof").size(), 1u); // the runnable has ended
        EXPECT_TRUE(reader->stop_component());
    }
    auto looping = make_reader(false, true);
    Component_outputs outputs(*looping);
    ASSERT_TRUE(looping->initialize_component(readers.context()));
    ASSERT_TRUE(looping->start_component());
    // Twenty-five records are two full passes of ten and five records of a third, so at least two
    // passes have ended by then.
    ASSERT_TRUE(keldo::test::wait_until([&] { return outputs.on("output").size() >= 25; }));
    EXPECT_TRUE(looping->stop_component());
    const auto all = outputs.all();
    ASSERT_GE(all.size(), 12u);
    // all() keeps the order across both outputs. Entries 0 to 9 are the first pass, entry 10 is
    // the signal between the passes, and entry 11 is m0 again.
    EXPECT_EQ(all[9].pipe, "output");
    EXPECT_EQ(all[10].pipe, "eof");
    EXPECT_EQ(all[11].pipe, "output");
    EXPECT_EQ(keldo::test::source_id_of(all[11].message), "m0");

    // Stopped and started again, the reader begins at the first record.
    outputs.clear();
    // Started again without a new initialize, so starting alone has to reset the position. A stop
    // right after 25 records lies within the third pass, where a reader that kept its place would
    // go on with m5.
    ASSERT_TRUE(looping->start_component());
    ASSERT_TRUE(keldo::test::wait_until([&] { return !outputs.on("output").empty(); }));
    EXPECT_TRUE(looping->stop_component());
    EXPECT_EQ(keldo::test::source_id_of(outputs.on("output").front()), "m0");
}

} // namespace
