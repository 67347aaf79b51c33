#include "keldo/cmp/man/plugin_loader.h"

#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/plg/plugin_singletons.h"
#include "keldo/ext/bst/dll/library_load_mode.h"

#include "plugin_fixtures.h"
#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace
{
namespace fs = std::filesystem;
using keldo::cmp::man::Component_registry;
using keldo::cmp::man::search_plugin_path;
using keldo::test::Captured_log;
using keldo::test::copy_fixture_plugin;
using keldo::test::count_lines;
using keldo::test::is_loaded;
using keldo::test::Temporary_folder;

const std::string echo_type = "keldo::test::plg::Echo_component";
const std::string plain_type = "keldo::test::plg::Plain_component";

std::set<std::string> type_names(const Component_registry& registry)
{
    std::set<std::string> names;
    for (const auto& component : registry.components())
        names.insert(component.info.type_name());
    return names;
}

int lines_mentioning(const Captured_log& log, const std::string& text)
{
    const auto messages = log.messages();
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const std::string& message)
                                          { return message.find(text) != std::string::npos; }));
}

class Plugin_loader_test : public ::testing::Test
{
  protected:
    // Held as the component manager holds them, so that every load finds them.
    keldo::cmp::plg::Plugin_singletons singletons;
    Temporary_folder folder;
    Captured_log log;
};

TEST_F(Plugin_loader_test, finds_the_plugins_below_the_path_and_skips_every_other_file)
{
    const fs::path root = folder.path();
    const fs::path plain = copy_fixture_plugin("test_plain", root / "keldo_cmp_plg_test_plain.so");
    const fs::path echo =
        copy_fixture_plugin("test_echo", root / "deep" / "er" / "keldo_cmp_plg_test_echo.so");
    const fs::path old = copy_fixture_plugin("test_old_version", root / "old" / "keldo_cmp_plg_test_old.so");
    const fs::path incomplete =
        copy_fixture_plugin("test_incomplete", root / "old" / "keldo_cmp_plg_test_part.so");
    const fs::path upper = copy_fixture_plugin("test_plain", root / "keldo_cmp_plg_test_upper.SO");
    std::ofstream(root / "not_a_plugin.so") << "plain text";
    std::ofstream(root / "readme.txt") << "plain text";
    fs::create_directory_symlink(root, root / "deep" / "back_to_the_top");

    Component_registry registry;
    search_plugin_path(root, registry);

    EXPECT_EQ(type_names(registry), (std::set<std::string>{echo_type, plain_type}));
    EXPECT_EQ(registry.discoverer_factories().size(), 1u);
    for (const fs::path& library : {plain, echo, old, incomplete})
    {
        const std::string line = "Component manager: Loading plugin '" + library.string() + "'.";
        EXPECT_EQ(count_lines(log, "Debug", line), 1) << library;
    }
    for (const fs::path& library : {old, incomplete})
    {
        const std::string line =
            "Component manager: Plugin '" + library.string() + "' does not support current version.";
        EXPECT_EQ(count_lines(log, "Debug", line), 1) << library;
        EXPECT_FALSE(is_loaded(library)) << library;
    }
    // Neither got the singletons nor was asked for anything else.
    EXPECT_EQ(lines_mentioning(log, "A plugin of another version"), 0);
    EXPECT_EQ(lines_mentioning(log, "Component manager: Exception while loading plugin '" +
                                        (root / "not_a_plugin.so").string() + "': "),
              1);
    EXPECT_EQ(lines_mentioning(log, upper.filename().string()), 0);
    EXPECT_EQ(lines_mentioning(log, "readme.txt"), 0);
    EXPECT_EQ(lines_mentioning(log, "back_to_the_top"), 0);
    EXPECT_TRUE(is_loaded(plain));
    EXPECT_TRUE(is_loaded(echo));
}

TEST_F(Plugin_loader_test, takes_a_single_file_and_ignores_a_missing_path)
{
    const fs::path echo = copy_fixture_plugin("test_echo", folder.path() / "keldo_cmp_plg_test_echo.so");
    Component_registry registry;
    search_plugin_path(folder.path() / "missing", registry);
    search_plugin_path(echo, registry);
    EXPECT_EQ(type_names(registry), std::set<std::string>{echo_type});
}

TEST_F(Plugin_loader_test, a_second_library_of_the_same_type_is_dropped_and_unloaded)
{
    const fs::path first = copy_fixture_plugin("test_plain", folder.path() / "a" / "keldo_cmp_plg_first.so");
    const fs::path second =
        copy_fixture_plugin("test_plain", folder.path() / "b" / "keldo_cmp_plg_second.so");
    Component_registry registry;
    search_plugin_path(folder.path() / "a", registry);
    search_plugin_path(folder.path() / "b", registry);
    EXPECT_EQ(registry.components().size(), 1u);
    EXPECT_EQ(count_lines(log, "Error",
                          "Component manager: Component 'Plain component' with ID '" + plain_type +
                              "' registered twice."),
              1);
    EXPECT_TRUE(is_loaded(first));
    EXPECT_FALSE(is_loaded(second));
}

// KELDO_KEEP_UNLOADED_LIBRARIES=1 keeps a library that was let go mapped, so
// that a leak report can name its code, and only in a build with
// AddressSanitizer; without it every build unloads.
TEST_F(Plugin_loader_test, only_an_address_sanitizer_build_asked_to_keep_unloaded_libraries_keeps_them_mapped)
{
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitizer_build = true;
#else
    const bool sanitizer_build = false;
#endif
    const struct
    {
        const char* keep;
        bool stays_mapped;
    } cases[] = {{nullptr, false}, {"0", false}, {"1", sanitizer_build}};
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keep ? c.keep : "unset");
        if (c.keep)
            ::setenv("KELDO_KEEP_UNLOADED_LIBRARIES", c.keep, 1);
        else
            ::unsetenv("KELDO_KEEP_UNLOADED_LIBRARIES");
        const fs::path case_folder = folder.path() / std::to_string(n++);
        const fs::path first =
            copy_fixture_plugin("test_plain", case_folder / "a" / "keldo_cmp_plg_first.so");
        const fs::path second =
            copy_fixture_plugin("test_plain", case_folder / "b" / "keldo_cmp_plg_second.so");
        Component_registry registry;
        search_plugin_path(case_folder / "a", registry);
        search_plugin_path(case_folder / "b", registry);
        EXPECT_TRUE(is_loaded(first));
        EXPECT_EQ(is_loaded(second), c.stays_mapped);
    }
    ::unsetenv("KELDO_KEEP_UNLOADED_LIBRARIES");
}

TEST_F(Plugin_loader_test, the_manager_loads_plugins_creates_them_by_type_name_and_unloads_after_the_last)
{
    const fs::path echo = copy_fixture_plugin("test_echo", folder.path() / "keldo_cmp_plg_test_echo.so");
    const auto manager = keldo::cmp::man::Component_manager::instance();
    manager->load_plugins({folder.path()});
    auto component = manager->create_component(echo_type, nullptr);
    ASSERT_TRUE(component);
    EXPECT_EQ(component->get_component_info().type_name(), echo_type);

    // A reload that no longer finds the plugin leaves the component working.
    fs::remove(echo);
    manager->load_plugins({folder.path()});
    EXPECT_FALSE(manager->create_component(echo_type, nullptr));
    EXPECT_TRUE(is_loaded(echo));
    EXPECT_EQ(component->properties().get_property("greeting")->get_value(),
              keldo::cmp::Property_value(std::string("hello")));
    component.reset();
    EXPECT_FALSE(is_loaded(echo));
}

// Work left running inside a plugin (a discoverer that never returned) keeps
// the code of what is loaded at that moment mapped through a later unload.
TEST_F(Plugin_loader_test, libraries_kept_mapped_stay_after_their_last_user_lets_go)
{
    const fs::path echo = copy_fixture_plugin("test_echo", folder.path() / "keldo_cmp_plg_test_echo.so");
    const auto manager = keldo::cmp::man::Component_manager::instance();
    manager->load_plugins({folder.path()});
    auto component = manager->create_component(echo_type, nullptr);
    ASSERT_TRUE(component);
    keldo::ext::bst::dll::keep_loaded_libraries_mapped();
    fs::remove(echo);
    manager->load_plugins({folder.path()});
    EXPECT_FALSE(manager->create_component(echo_type, nullptr));
    component.reset();
    EXPECT_TRUE(is_loaded(echo));
}

} // namespace
