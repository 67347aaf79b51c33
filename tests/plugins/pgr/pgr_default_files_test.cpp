// Where the PGR Reader and Writer put their files by default: a folder of
// this user's own in the temporary folder, which reader and decoder share,
// never the names in the temporary folder that every user shares, and never
// through a link planted at a name.
#include "pgr_fixture.h"
#include "support/captured_log.h"
#include "support/component/plugin_components.h"
#include "support/environment_variable.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

fs::path file_path_value(cmp::Component& component, const std::string& key)
{
    return std::get<cmp::File_path>(component.properties().get_property(key)->get_value()).path;
}

TEST(Pgr_default_files, go_to_a_private_folder_and_never_through_a_planted_link)
{
    Temporary_folder temporary;
    Environment_variable tmpdir("TMPDIR", temporary.path().string());
    Ladybug_bus bus;
    const fs::path victim = bus.folder() / "victim";
    const std::string precious = "a file of someone else's";
    std::ofstream(victim) << precious;

    auto reader = create_plugin("pgr_reader", "rd");
    auto decoder = create_plugin("pgr_decoder", "dec");
    auto writer = create_plugin("pgr_writer", "wr");
    const fs::path calibration = file_path_value(*reader, "configuration_path");
    EXPECT_EQ(file_path_value(*decoder, "configuration_path"), calibration);
    const fs::path own = calibration.parent_path();
    EXPECT_EQ(own.parent_path(), temporary.path());
    // Made only once a default path is used.
    EXPECT_FALSE(fs::exists(fs::symlink_status(own)));
    EXPECT_EQ(calibration.filename(), "pgr_configuration.cal");
    EXPECT_EQ(file_path_value(*writer, "image_base_path"), own / "image_");
    set_value(*reader, "pgr_path", cmp::make_file_path(write_fixture_stream(bus.folder(), 1)));

    const auto read = [&] { return reader->initialize_component(cmp::Component_context()); };
    const auto write = [&]
    {
        writer->stop_component();
        return writer->initialize_component(cmp::Component_context()) && writer->start_component() &&
               writer->receive("input", processed_message(), {});
    };
    struct Name
    {
        const char* file;
        std::function<bool()> run;
        const char* refused;
    };
    const std::vector<Name> names{{"pgr_configuration.cal", read, "PGR Reader 'rd': "},
                                  {"image_0.jpg", write, "PGR Writer 'wr': "}};
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.file);
        // At the shared name a link is left alone: the file goes to the own folder.
        fs::create_symlink(victim, temporary.path() / name.file);
        ASSERT_TRUE(name.run());
        EXPECT_EQ(fs::symlink_status(own).type(), fs::file_type::directory);
        EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::symlink_status(own / name.file).type(), fs::file_type::regular);
        EXPECT_GT(fs::file_size(own / name.file), 0u);

        // A link at the own folder's name is refused, and told.
        fs::remove(own / name.file);
        fs::create_symlink(victim, own / name.file);
        Captured_log log;
        EXPECT_FALSE(name.run());
        EXPECT_TRUE(log.mentions(std::string(name.refused) + "'" + (own / name.file).string() +
                                 "' is a symbolic link"))
            << ::testing::PrintToString(log.messages());

        for (const auto& link : {temporary.path() / name.file, own / name.file})
            EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(file_text(victim), precious);
    }
    writer->stop_component();
}

// Where the private folder cannot be made, the three are still built; each
// one that uses a default path fails its initialize with an Error.
TEST(Pgr_default_files, a_private_folder_that_cannot_be_made_fails_the_initialize_that_needs_it)
{
    Temporary_folder folder;
    Ladybug_bus bus;
    const auto stream = write_fixture_stream(bus.folder(), 1);
    // No folder at all: permissions would not stop a test run as root.
    const fs::path temporary = folder.path() / "temporary";
    write_text(temporary, "no folder");
    Environment_variable tmpdir("TMPDIR", temporary.string());
    auto reader = create_plugin("pgr_reader", "rd");
    auto decoder = create_plugin("pgr_decoder", "dec");
    auto writer = create_plugin("pgr_writer", "wr");
    set_value(*reader, "pgr_path", cmp::make_file_path(stream));
    for (auto* component : {reader.get(), decoder.get(), writer.get()})
    {
        Captured_log log;
        EXPECT_FALSE(component->initialize_component(cmp::Component_context()));
        EXPECT_TRUE(log.mentions("cannot be used: "))
            << ::testing::PrintToString(log.messages());
    }
}

} // namespace
} // namespace keldo::test
