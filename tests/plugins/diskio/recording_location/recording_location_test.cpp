/*
 * Checks the recording location component, which carries no messages itself but supplies a root
 * directory and limits to the readers and writers connected to it. Connections are made in a table
 * whose context each component receives on initialization. The shared Recording_manager shows the
 * effect: it knows a root only while a writer uses it, and release_location throws out_of_range
 * for a root it does not know. Where writers are involved, the location is started before them and
 * stopped after them.
 */
#include "diskio_plugins.h"

#include "keldo/util/rec/recording_manager.h"

#include "support/component/connection_table.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using keldo::cmp::Directory_path;
using keldo::cmp::File_size;
using keldo::test::Captured_log;
using keldo::test::Connection_table;
using keldo::test::create_plugin;
using keldo::test::set_value;
using keldo::util::rec::Recording_manager;

TEST(Recording_location, describes_its_root_and_limits_and_takes_no_messages)
{
    const auto location = create_plugin(keldo::test::location_plugin, "loc");
    const auto& info = location->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::diskio::recording_location::Recording_location");
    EXPECT_EQ(info.processing_policy(), 2);
    const auto ids = location->properties().get_property_ids();
    // The same five settings exist on the file writer; here they come last in the list, and in
    // this order.
    EXPECT_EQ(std::vector<std::string>(ids.end() - 5, ids.end()),
              (std::vector<std::string>{"recording_location_directory", "maximum_size_per_writer",
                                        "maximum_total_recording_size", "maximum_disk_usage_fraction",
                                        "copy_directory"}));
    // The default is 2 GiB, 2 * 1024^3 = 2147483648 bytes, one more than a signed 32-bit integer
    // can hold.
    EXPECT_EQ(
        std::get<File_size>(location->properties().get_property("maximum_total_recording_size")->get_value())
            .bytes,
        2147483648u);
    Connection_table table;
    table.add(location);
    ASSERT_TRUE(location->initialize_component(table.context()));
    ASSERT_TRUE(location->start_component());
    // The pipe exists for the connection to a writer; a message delivered to it is refused even
    // while the component is running.
    EXPECT_FALSE(location->receive("file_writer_input", keldo::test::clock_tick(), {}));
    EXPECT_TRUE(location->stop_component());
}

TEST(Recording_location, a_location_of_readers_only_stays_unknown_to_the_manager)
{
    keldo::test::Temporary_folder root;
    auto manager = Recording_manager::instance();
    const auto location = create_plugin(keldo::test::location_plugin, "readers-only");
    set_value(*location, "recording_location_directory", Directory_path{root.path()});
    const auto reader = create_plugin(keldo::test::reader_plugin, "reader");
    Connection_table table;
    table.connect(location, "file_reader_output", reader, "recording_location_input");
    ASSERT_TRUE(location->initialize_component(table.context()));
    ASSERT_TRUE(location->start_component());
    // Probed while the location is still running, so the missing entry is not just the result of a
    // stop.
    EXPECT_THROW(manager->release_location(root.path()), std::out_of_range);
    EXPECT_TRUE(location->stop_component());
}

TEST(Recording_location, its_limits_and_copy_directory_rule_the_writers_connected_to_it)
{
    keldo::test::Temporary_folder folder;
    const fs::path root = folder.path() / "root";
    const fs::path copy = folder.path() / "copy";
    fs::create_directories(root);
    // The file sits one level down, so the test also shows that subdirectories are copied.
    fs::create_directories(copy / "nested");
    keldo::test::write_file(copy / "nested" / "calibration.txt", "c");

    auto manager = Recording_manager::instance();
    const auto location = create_plugin(keldo::test::location_plugin, "limits");
    set_value(*location, "recording_location_directory", Directory_path{root});
    // The single message below, with its buffer of 200 bytes, already exceeds this limit. The
    // writer's own limit of 1 GiB is far out of reach, so a second directory proves that the
    // location's value was used.
    set_value(*location, "maximum_size_per_writer", File_size{50});
    set_value(*location, "maximum_disk_usage_fraction", 1.0);
    set_value(*location, "copy_directory", Directory_path{copy});
    const auto writer = create_plugin(keldo::test::writer_plugin, "limited");
    set_value(*writer, "filename_stem", std::string("w"));
    // The writer's own, deprecated limit would never switch.
    set_value(*writer, "maximum_size_per_writer", File_size{1u << 30});
    Connection_table table;
    table.connect(writer, "recording_location_output", location, "file_writer_input");
    // The order matters: the location is initialized and started before the writer that depends on
    // it.
    for (const auto& component : {location, writer})
    {
        ASSERT_TRUE(component->initialize_component(table.context()));
        ASSERT_TRUE(component->start_component());
    }
    manager->start_recording();
    auto big = keldo::test::stamped_message("big", 1);
    big->add_data()->set_buffer(std::string(200, 'b'));
    writer->receive("input", keldo::test::base_type_message(big), {});
    // Passes into the next full second before the check, as a new directory is expected from it.
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()) +
                                  std::chrono::milliseconds(10));
    manager->check_locations();
    manager->stop_recording();
    // The writer leaves first, while its location is still running.
    EXPECT_TRUE(writer->stop_component());
    EXPECT_TRUE(location->stop_component());

    const auto directories = keldo::test::subfolders(root);
    // One directory from the start of recording and one from the switch, each with its own copy of
    // the nested file.
    ASSERT_EQ(directories.size(), 2u);
    for (const auto& directory : directories)
        EXPECT_EQ(keldo::test::read_file(directory / "nested" / "calibration.txt"), "c");
    // The last writer gone, the manager forgets the root.
    EXPECT_THROW(manager->release_location(root), std::out_of_range);
}

TEST(Recording_location, rpc_set_changes_a_limit_and_reports_text_that_does_not_parse)
{
    const auto location = create_plugin(keldo::test::location_plugin, "rpc");
    Connection_table table;
    table.add(location);
    ASSERT_TRUE(location->initialize_component(table.context()));
    // The value arrives as text and is read as a plain number of bytes.
    const auto set = keldo::test::component_rpc(*location, "set", {"maximum_size_per_writer", "1024"});
    EXPECT_EQ(set.errors_size(), 0);
    EXPECT_EQ(std::get<File_size>(location->properties().get_property("maximum_size_per_writer")->get_value())
                  .bytes,
              1024u);
    // A size that does not parse gives exactly one error, which quotes the text received.
    const auto refused = keldo::test::component_rpc(*location, "set", {"maximum_size_per_writer", "lots"});
    ASSERT_EQ(refused.errors_size(), 1);
    EXPECT_NE(refused.errors(0).find("Cannot parse property value 'lots'"), std::string::npos);
}

} // namespace
