/*
 * Builds Code Block components through their factory from a property map and initializes them
 * against real shared libraries. What the libraries did is seen from outside: a call log and a
 * marker file, whose paths are handed over in environment variables, and the captured log lines of
 * the host. Each variable therefore has to be set before the component is initialized, because
 * that is when library code runs. Creating a component is separate from loading its library, so
 * refusals are expected from initialization and not from the factory.
 */
#include "code_block_component.h"
#include "code_block_extension.h"

#include "keldo/cmp/component_context.h"
#include "keldo/exception.h"

#include "support/captured_log.h"
#include "support/environment_variable.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace keldo::xtn::code
{
namespace
{

namespace fs = std::filesystem;
const fs::path libraries = KELDO_TEST_CODE_BLOCK_LIBRARY_DIR;

// The default folder list holds the directory of the test libraries, so a case that gives only a
// library passes the folder check. An explicitly empty list stands for a host with no permitted
// folder.
std::shared_ptr<cmp::Component> make(const std::string& library, std::vector<fs::path> folders = {libraries})
{
    cmp::Property_id_to_value_map values;
    values["code_block_shared_library"].values = {library};
    values["stream_index"].values = {"1,2,3"};
    values["instance_id"].values = {"cb1"};
    values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    values["user_data"].values = {""};
    // Both the factory and the property map end with this function, so the returned component may
    // not rely on either of them later.
    return Code_block_component_factory(std::make_shared<Code_block_library_folders>(std::move(folders)))
        .create_component(code_block_type_name(), &values);
}

// Whether initialize succeeded; an exception counts as failure.
bool initializes(cmp::Component& component)
{
    cmp::Component_context context;
    try
    {
        return component.initialize_component(context);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

TEST(Code_block_component, re_initialize_opens_and_reads_the_new_instance_before_closing_the_old)
{
    keldo::test::Temporary_folder folder;
    const auto log = folder.path() / "calls.log";
    const keldo::test::Environment_variable library_log("KELDO_TEST_CODE_BLOCK_LOG", log.string());
    auto component = make((libraries / "cb_pass_through.so").string());
    ASSERT_TRUE(component);
    cmp::Component_context context;
    ASSERT_TRUE(component->initialize_component(context));
    // The second call replaces a working instance. The expected log has "open 2" and "read 2"
    // ahead of "close 1", so two instances of the library exist side by side for a while.
    ASSERT_TRUE(component->initialize_component(context));
    // Destroying the component here puts "close 2" into the log file before the file is read.
    component.reset();
    EXPECT_EQ(keldo::test::file_text(log), "open 1\nread 1\nopen 2\nread 2\nclose 1\nclose 2\n");
}

TEST(Code_block_component, failing_initializations_keep_no_instance)
{
    struct Case
    {
        std::string library;
        std::string line;
    };
    // Both paths lie inside the permitted folder, so the folder check is not what refuses them:
    // the first names no file, the second loads but its open call returns -1.
    const Case cases[] = {
        {(libraries / "missing.so").string(), "Shared library is not a regular file."},
        {(libraries / "cb_open_fails.so").string(),
         "Function 'keldo_code_block_open' returned error code -1."},
    };
    for (const auto& c : cases)
    {
        // A fresh capture for each case keeps a line logged by an earlier case from satisfying
        // this one.
        keldo::test::Captured_log log;
        auto component = make(c.library);
        EXPECT_FALSE(initializes(*component)) << c.library;
        EXPECT_TRUE(log.mentions(c.line)) << c.library;
    }
}

// A library loads only from inside the library folders, links resolved; a
// relative name is looked up in them. A refused library's code never runs.
TEST(Code_block_component, loads_libraries_only_from_inside_its_folders)
{
    keldo::test::Temporary_folder folder;
    const fs::path blocks = folder.path() / "Code Blocks";
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(blocks / "sub");
    fs::create_directories(elsewhere);
    // The same library goes to both places, so only its location can decide whether it loads.
    fs::copy_file(libraries / "cb_marker.so", blocks / "sub" / "marker.so");
    fs::copy_file(libraries / "cb_marker.so", elsewhere / "marker.so");
    // Both links have paths below the permitted folder but resolve to a place outside it, one as a
    // file and one as a directory.
    fs::create_symlink(elsewhere / "marker.so", blocks / "link.so");
    fs::create_symlink(elsewhere, blocks / "linked");
    const fs::path marker = folder.path() / "marker";
    const keldo::test::Environment_variable marker_name("KELDO_TEST_CODE_BLOCK_MARKER", marker.string());

    const std::string outside = "is not inside a folder of the option '--code-block-shared-library-path'";
    struct Case
    {
        std::string library;
        std::vector<fs::path> folders;
        bool loads;
        std::string line;
    };
    // In the second case 'elsewhere' has no "sub", so the look-up has to go on to the next folder.
    // "../elsewhere/marker.so" names a file that exists, so it is refused for its place and not
    // for being absent.
    const Case cases[] = {
        {(blocks / "sub" / "marker.so").string(), {blocks}, true, ""},
        {"sub/marker.so", {elsewhere, blocks}, true, ""},
        {(elsewhere / "marker.so").string(), {blocks}, false, outside},
        {(blocks / "link.so").string(), {blocks}, false, outside},
        {(blocks / "linked" / "marker.so").string(), {blocks}, false, outside},
        {"../elsewhere/marker.so", {blocks}, false, outside},
        {(blocks / "sub" / "marker.so").string(),
         {},
         false,
         "No Code Block library is loaded without the option '--code-block-shared-library-path'"},
    };
    for (const auto& c : cases)
    {
        // A marker left by a case that loads would make the next refused library look as if it had
        // run. Removing a file that does not exist is no error, so the first case passes here too.
        fs::remove(marker);
        keldo::test::Captured_log log;
        auto component = make(c.library, c.folders);
        EXPECT_EQ(initializes(*component), c.loads) << c.library;
        // A failed initialization alone would not show that the refusal came before the library's
        // code ran; the absent marker does.
        EXPECT_EQ(fs::exists(marker), c.loads) << c.library;
        if (!c.loads)
        {
            EXPECT_TRUE(log.mentions(c.line)) << c.library;
        }
    }
}

TEST(Code_block_component, factory_makes_only_code_blocks_and_describes_them)
{
    // No folders are given, since describing and creating components needs none; only loading a
    // library does.
    Code_block_component_factory factory;
    EXPECT_FALSE(factory.create_component("keldo::cmp::msg::Clock_component", nullptr));
    const auto infos = factory.component_infos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].type_name(), "keldo::cmp::plg::code::Code_block");
    EXPECT_EQ(infos[0].input_pipes().size(), 4u);
    EXPECT_EQ(infos[0].output_pipes().size(), 4u);
    EXPECT_EQ(infos[0].icon().size(), 275u);
    auto component = factory.create_component(code_block_type_name(), nullptr);
    ASSERT_TRUE(component);
    const std::vector<std::string> ids = component->properties().get_property_ids();
    // Only the last four ids are compared, in order, so properties listed ahead of them do not
    // affect this test.
    const std::vector<std::string> own(ids.end() - 4, ids.end());
    EXPECT_EQ(own, (std::vector<std::string>{"stream_index", "branch", "code_block_shared_library",
                                             "code_block_key_value_pairs"}));
}

} // namespace
} // namespace keldo::xtn::code
