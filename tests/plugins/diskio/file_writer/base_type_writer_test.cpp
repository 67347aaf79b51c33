/*
 * Checks both file writer plugins in their descriptions, and the plain one also in its settings,
 * refusals and recording. A writer is initialized with the connection table's context and started;
 * then the shared Recording_manager starts recording, messages go in through receive, and the
 * manager's check may move the writer to a new directory. Recording is stopped before the
 * component. Because every test reaches the same manager through instance(), a root left behind by
 * one test would still be there for the next.
 */
#include "diskio_plugins.h"

#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"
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

// Sleeps until 10 ms past the next full second, so that the clock shows a different second than
// before the call. Called at 12.3 s, it returns at about 13.01 s.
void wait_for_the_next_second()
{
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()) +
                                  std::chrono::milliseconds(10));
}

TEST(Base_type_writer, describes_itself_and_its_settings)
{
    // The plain and the SHA-256 writer must offer the same settings and defaults.
    for (const auto& plugin : {keldo::test::writer_plugin, keldo::test::sha256_writer_plugin})
    {
        const auto writer = create_plugin(plugin, "w");
        // One delivery at a time, so that records keep the order of arrival.
        EXPECT_EQ(writer->get_component_info().processing_policy(), 1);
        const auto ids = writer->properties().get_property_ids();
        // Only the last six ids are compared, so properties listed before them are left open.
        EXPECT_EQ(std::vector<std::string>(ids.end() - 6, ids.end()),
                  (std::vector<std::string>{"filename_stem", "recording_location_directory",
                                            "maximum_size_per_writer", "maximum_total_recording_size",
                                            "maximum_disk_usage_fraction", "copy_directory"}));
        const auto fraction = writer->properties().get_property("maximum_disk_usage_fraction");
        EXPECT_EQ(std::get<double>(fraction->get_value()), 0.8);
        // Limits that the Recording Location component also offers carry this note at the end of
        // their description. The file name belongs to the writer itself and must not carry it.
        EXPECT_NE(fraction->description().str().find(
                      "\n\nDeprecated.  Use the Recording Location component instead."),
                  std::string::npos);
        EXPECT_EQ(writer->properties().get_property("filename_stem")->description().str().find("Deprecated"),
                  std::string::npos);
        // The default is 512 MiB: 512 * 1024 * 1024 = 536870912 bytes.
        EXPECT_EQ(
            std::get<File_size>(writer->properties().get_property("maximum_size_per_writer")->get_value())
                .bytes,
            536870912u);
    }
    EXPECT_EQ(
        create_plugin(keldo::test::sha256_writer_plugin, "s")->get_component_info().display_name().str(),
        "SHA-256 File Writer");
}

TEST(Base_type_writer, refuses_a_file_name_that_is_empty_or_has_a_directory)
{
    Captured_log log;
    Connection_table table;
    const auto writer = create_plugin(keldo::test::writer_plugin, "w1");
    // No file name has been set yet, so this meets the empty default.
    EXPECT_FALSE(writer->initialize_component(table.context()));
    EXPECT_TRUE(keldo::test::logged(log, "File Writer 'w1': Filename should not be empty."));
    set_value(*writer, "filename_stem", std::string("a/b"));
    EXPECT_FALSE(writer->initialize_component(table.context()));
    EXPECT_TRUE(keldo::test::logged(log, "File Writer 'w1': Filename should not contain a directory path."));
    // With a valid name in place, the refusal below can only come from the default-constructed
    // context, which has no engine behind it. The same writer is reused throughout, so a refused
    // initialization must not block a later attempt.
    set_value(*writer, "filename_stem", std::string("ok"));
    EXPECT_FALSE(writer->initialize_component(keldo::cmp::Component_context()));
    EXPECT_TRUE(keldo::test::logged(log, "File Writer 'w1': Unable to access scheduler engine."));
}

TEST(Base_type_writer, without_a_recording_location_its_own_settings_rule)
{
    keldo::test::Temporary_folder root;
    // The template lies beside the recordings folder and not in it, so it is not counted among the
    // recording directories below.
    const fs::path copy = root.path() / "template";
    fs::create_directories(copy);
    keldo::test::write_file(copy / "setup.json", "{}");
    const fs::path recordings = root.path() / "recordings";
    fs::create_directories(recordings);

    auto manager = Recording_manager::instance();
    const auto writer = create_plugin(keldo::test::writer_plugin, "w2");
    set_value(*writer, "filename_stem", std::string("own"));
    set_value(*writer, "recording_location_directory", Directory_path{recordings});
    // Small enough for the three messages below to exceed it together.
    set_value(*writer, "maximum_size_per_writer", File_size{100});
    // A fraction of 1.0 keeps the result independent of how full the disk of the test machine is.
    set_value(*writer, "maximum_disk_usage_fraction", 1.0);
    set_value(*writer, "copy_directory", Directory_path{copy});
    Connection_table table;
    table.add(writer);

    Captured_log log;
    ASSERT_TRUE(writer->initialize_component(table.context()));
    // The hint does not stop the writer: initialization has already succeeded with its own
    // settings.
    EXPECT_TRUE(keldo::test::logged(log, "File Writer 'w2': Please use the Recording Location component."));
    // The writer has to be started before the manager, so that it takes part when recording
    // begins.
    ASSERT_TRUE(writer->start_component());
    manager->start_recording();
    for (int i = 0; i < 3; ++i)
        writer->receive("input", keldo::test::base_type_message(keldo::test::stamped_message("x", i)), {});
    // Over its own limit of 100 bytes: the next check moves it to a new directory.
    wait_for_the_next_second();
    // Called directly, so the test decides when sizes are compared with the limit and need not
    // wait for a periodic check.
    manager->check_locations();
    manager->stop_recording();
    EXPECT_TRUE(writer->stop_component());

    // One directory comes from the start of recording and one from the switch. The template must
    // have been copied into both.
    const auto directories = keldo::test::subfolders(recordings);
    ASSERT_EQ(directories.size(), 2u);
    for (const auto& directory : directories)
        EXPECT_TRUE(fs::is_regular_file(directory / "setup.json"));
    // No message is sent after the switch, so all three records lie in the first directory.
    EXPECT_EQ(keldo::test::data_records(directories[0] / "own.dat").size(), 3u);
}

TEST(Base_type_writer, rpc_set_changes_a_setting_or_reports_what_does_not_parse)
{
    const auto writer = create_plugin(keldo::test::writer_plugin, "w3");
    set_value(*writer, "filename_stem", std::string("f"));
    Connection_table table;
    table.add(writer);
    ASSERT_TRUE(writer->initialize_component(table.context()));

    // A successful set answers with the one property it changed and no error.
    const auto set = keldo::test::component_rpc(*writer, "set", {"maximum_disk_usage_fraction", "0.5"});
    EXPECT_EQ(set.errors_size(), 0);
    ASSERT_EQ(set.propertyvalues_size(), 1);
    EXPECT_EQ(std::get<double>(writer->properties().get_property("maximum_disk_usage_fraction")->get_value()),
              0.5);

    // Text that is not a number gives an error quoting it, and the value stays at the 0.5 set
    // before.
    const auto refused = keldo::test::component_rpc(*writer, "set", {"maximum_disk_usage_fraction", "half"});
    ASSERT_EQ(refused.errors_size(), 1);
    EXPECT_NE(refused.errors(0).find("Cannot parse property value 'half'"), std::string::npos)
        << refused.errors(0);
    EXPECT_EQ(std::get<double>(writer->properties().get_property("maximum_disk_usage_fraction")->get_value()),
              0.5);

    // With the value argument left out, the reply holds neither an error nor a property.
    const auto one_argument = keldo::test::component_rpc(*writer, "set", {"maximum_disk_usage_fraction"});
    EXPECT_EQ(one_argument.errors_size(), 0);
    EXPECT_EQ(one_argument.propertyvalues_size(), 0);

    // A lower bound only, so methods can be added without touching this test.
    const auto capabilities = keldo::test::component_rpc(*writer, "get_capabilities", {});
    EXPECT_GE(capabilities.methoddescriptions_size(), 3);
}

TEST(Base_type_writer, stop_releases_the_root_it_joined_also_after_the_root_changed)
{
    keldo::test::Temporary_folder first;
    keldo::test::Temporary_folder second;
    auto manager = Recording_manager::instance();
    const auto writer = create_plugin(keldo::test::writer_plugin, "w4");
    set_value(*writer, "filename_stem", std::string("f"));
    set_value(*writer, "recording_location_directory", Directory_path{first.path()});
    Connection_table table;
    table.add(writer);
    ASSERT_TRUE(writer->initialize_component(table.context()));
    ASSERT_TRUE(writer->start_component());
    // The property changes while the writer is running, so from here on it no longer names the
    // root that the writer joined. Stopping has to release the joined root and not look the
    // property up again.
    keldo::test::component_rpc(*writer, "set", {"recording_location_directory", second.path().string()});
    EXPECT_TRUE(writer->stop_component());
    // The entry of the first root is gone; none was made for the second.
    EXPECT_THROW(manager->release_location(first.path()), std::out_of_range);
    // release_location throws out_of_range for a root it has no entry for, which makes it a probe
    // for absence. An entry left over would be released without an exception and fail the test.
    EXPECT_THROW(manager->release_location(second.path()), std::out_of_range);
}

TEST(Base_type_writer, refuses_other_messages_and_other_components_on_its_location_pipe)
{
    Captured_log log;
    const auto writer = create_plugin(keldo::test::writer_plugin, "w5");
    set_value(*writer, "filename_stem", std::string("f"));
    // A file reader also has a pipe called recording_location_input, so the connection fits by
    // name and only the component's type is wrong.
    const auto other = create_plugin(keldo::test::reader_plugin, "not-a-location");
    Connection_table table;
    table.connect(writer, "recording_location_output", other, "recording_location_input");
    EXPECT_FALSE(writer->initialize_component(table.context()));
    EXPECT_TRUE(keldo::test::logged(log,
                                    "File Writer 'w5': Component 'not-a-location' connected to output pipe "
                                    "'Recording Location' has an invalid type."));

    // As with the reader, a map of stored values is no way to construct this component; the
    // dedicated exception must come out of create_plugin.
    keldo::cmp::Property_id_to_value_map values;
    values["instance_id"].values = {"w6"};
    values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    values["user_data"].values = {""};
    EXPECT_THROW(create_plugin(keldo::test::writer_plugin, "w6", &values),
                 keldo::cmp::Component_construction_from_properties_not_supported);
}

} // namespace
