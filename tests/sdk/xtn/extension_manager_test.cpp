#include "keldo/xtn/man/extension_manager.h"

#include "support/captured_log.h"
#include "support/component/fixture_extension/extension_folders.h"
#include "support/component/fixture_extension/fixture_probe.h"
#include "support/log_lines.h"
#include "support/temporary_folder.h"

#include <boost/program_options/parsers.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace keldo::xtn::man
{
namespace
{

namespace fs = std::filesystem;
namespace po = boost::program_options;
using test::add_library;
using test::write_settings;

po::variables_map options(const std::vector<std::string>& arguments)
{
    po::options_description description;
    description.add(extension_framework_options());
    po::variables_map variables;
    po::store(po::command_line_parser(arguments).options(description).run(), variables);
    return variables;
}

po::variables_map search(const fs::path& path)
{
    return options({"--extensions-path", path.string()});
}

std::vector<std::string> names(const Extension_manager& manager)
{
    std::vector<std::string> result;
    for (const auto& extension : manager.extensions())
        result.push_back(extension->name());
    return result;
}

const std::string prefix = "Extension manager: ";

class Extension_manager_test : public ::testing::Test
{
  protected:
    test::Temporary_folder root;
    test::Captured_log log;
};

TEST_F(Extension_manager_test, LoadsAnEnabledFolderAndHandsOverItsSettings)
{
    const auto folder = root.path() / "fixture";
    const auto library = add_library(folder, "fixture");
    write_settings(folder, R"({"enabled": true, "colour": "blue"})");

    {
        Extension_manager manager;
        manager.load_extensions(search(root.path()));

        ASSERT_EQ(manager.extensions().size(), 1u);
        const auto& extension = manager.extensions().front();
        EXPECT_EQ(extension->name(), "keldo::test::Fixture_extension");
        EXPECT_TRUE(extension->has_capability("program_options"));
        EXPECT_FALSE(extension->has_capability("Program_options"));
        auto* probe = dynamic_cast<test::Fixture_probe*>(extension.get());
        ASSERT_NE(probe, nullptr);
        EXPECT_TRUE(probe->singletons_received());
        EXPECT_EQ(probe->received_settings().get<std::string>("colour"), "blue");
        EXPECT_EQ(probe->received_settings().get<std::string>("enabled"), "true");
        EXPECT_TRUE(test::is_loaded(library));
        EXPECT_TRUE(
            log.contains(prefix + "Looking for extensions in directory '" + root.path().string() + "'."));
        EXPECT_TRUE(log.contains(prefix + "Loading extension '" + library.string() + "'."));

        std::ostringstream out;
        manager.print_extensions(out);
        EXPECT_EQ(out.str(), "Capabilities for extension keldo::test::Fixture_extension: program_options \n");
    }
    EXPECT_FALSE(test::is_loaded(library));
}

TEST_F(Extension_manager_test, LoadsOnlyFoldersWhoseSettingsEnableThem)
{
    struct Case
    {
        const char* folder;
        const char* settings; // null: no settings file
        bool loaded;
    };
    const Case cases[] = {
        {"on", R"({"enabled": true})", true},           {"on_as_one", R"({"enabled": "1"})", true},
        {"off", R"({"enabled": false})", false},        {"missing", R"({"other": true})", false},
        {"unreadable", R"({"enabled": "yes"})", false}, {"broken", R"({"enabled": true,)", false},
        {"without_settings", nullptr, false},
    };
    for (const auto& c : cases)
    {
        add_library(root.path() / c.folder, "fixture");
        if (c.settings)
            write_settings(root.path() / c.folder, c.settings);
    }

    Extension_manager manager;
    manager.load_extensions(search(root.path()));

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(test::is_loaded(root.path() / c.folder / "keldo_xtn_fixture.so"), c.loaded);
        EXPECT_EQ(manager.settings().count(root.path() / c.folder), c.settings ? 1u : 0u);
    }
    EXPECT_EQ(manager.extensions().size(), 2u);
    EXPECT_TRUE(manager.settings().at(root.path() / "broken").empty());
    const auto broken_file = (root.path() / "broken" / "extension_settings.json").string();
    const auto messages = log.messages();
    EXPECT_TRUE(std::any_of(
        messages.begin(), messages.end(),
        [&](const std::string& m)
        { return m.rfind(prefix + "No valid extension settings at '" + broken_file + "': ", 0) == 0; }));
    EXPECT_TRUE(log.contains(prefix + "No extension settings at '" +
                             (root.path() / "without_settings").string() +
                             "'; its libraries are not loaded."));
}

TEST_F(Extension_manager_test, SubFoldersNeedSettingsOfTheirOwn)
{
    const auto top = root.path() / "top";
    write_settings(top, R"({"enabled": true})");
    const auto first = add_library(top, "fixture");
    const auto second = add_library(top, "fixture_plain");
    const auto bare = add_library(top / "bare", "fixture");
    const auto own = add_library(top / "bare" / "own", "fixture");
    write_settings(top / "bare" / "own", R"({"enabled": true, "depth": 2})");

    Extension_manager manager;
    manager.load_extensions(search(root.path()));

    auto loaded = names(manager);
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded,
              (std::vector<std::string>{"keldo::test::Fixture_extension", "keldo::test::Fixture_extension",
                                        "keldo::test::Plain_extension"}));
    EXPECT_TRUE(test::is_loaded(first));
    EXPECT_TRUE(test::is_loaded(second));
    EXPECT_FALSE(test::is_loaded(bare));
    EXPECT_TRUE(test::is_loaded(own));
    // Folders in path order: the top folder's two libraries come first.
    EXPECT_EQ(manager.extensions().back()->name(), "keldo::test::Fixture_extension");
    auto* deepest = dynamic_cast<test::Fixture_probe*>(manager.extensions().back().get());
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->received_settings().get<int>("depth"), 2);
}

TEST_F(Extension_manager_test, RefusesLibrariesThatAreNoExtensionOfThisInterface)
{
    const auto folder = root.path() / "mixed";
    write_settings(folder, R"({"enabled": true, "refuse_settings": false})");
    const auto v2 = add_library(folder, "fixture_v2");
    const auto no_create = add_library(folder, "fixture_no_create");
    const auto capitals = add_library(folder, "fixture", "keldo_xtn_capitals.SO");
    test::write_text(folder / "keldo_xtn_text.so", "not a library\n");

    Extension_manager manager;
    manager.load_extensions(search(root.path()));

    EXPECT_TRUE(manager.extensions().empty());
    for (const auto& library : {v2, no_create})
    {
        EXPECT_EQ(test::count_lines(log, "Debug",
                                    prefix + "Extension '" + library.string() +
                                        "' does not support current version."),
                  1);
        EXPECT_FALSE(test::is_loaded(library));
    }
    EXPECT_FALSE(test::is_loaded(capitals));
    const auto messages = log.messages();
    const auto text_error =
        prefix + "Exception loading extension '" + (folder / "keldo_xtn_text.so").string() + "': ";
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [&](const std::string& m) { return m.rfind(text_error, 0) == 0; }));
    for (const auto& m : messages)
        EXPECT_EQ(m.find("capitals"), std::string::npos) << m;
}

TEST_F(Extension_manager_test, AnExtensionWhoseSettingsThrowIsReleasedWithItsLibrary)
{
    const auto folder = root.path() / "refusing";
    write_settings(folder, R"({"enabled": true, "refuse_settings": true})");
    const auto library = add_library(folder, "fixture");

    Extension_manager manager;
    manager.load_extensions(search(root.path()));

    EXPECT_TRUE(manager.extensions().empty());
    EXPECT_EQ(test::count_lines(log, "Error",
                                prefix + "Exception loading extension '" + library.string() +
                                    "': Fixture settings refused."),
              1);
    EXPECT_FALSE(test::is_loaded(library));
}

TEST_F(Extension_manager_test, ALinkCycleEndsTheSearch)
{
    const auto folder = root.path() / "a";
    write_settings(folder, R"({"enabled": true})");
    add_library(folder, "fixture");
    fs::create_directory_symlink(root.path(), folder / "back_to_root");

    Extension_manager manager;
    manager.load_extensions(search(root.path()));

    EXPECT_EQ(manager.extensions().size(), 1u);
    EXPECT_EQ(manager.settings().size(), 1u);
}

TEST_F(Extension_manager_test, GivenPathsAreTheOnlyOnesSearched)
{
    const auto missing = root.path() / "missing";
    const auto file = root.path() / "file";
    test::write_text(file, "x");

    Extension_manager manager;
    manager.load_extensions(options({"--extensions-path", missing.string(), file.string()}));

    EXPECT_TRUE(manager.extensions().empty());
    EXPECT_EQ(test::count_lines(log, "Warning",
                                prefix + "Extensions path '" + missing.string() + "' is not a directory."),
              1);
    EXPECT_EQ(test::count_lines(log, "Warning",
                                prefix + "Extensions path '" + file.string() + "' is not a directory."),
              1);
    EXPECT_FALSE(log.contains(prefix + "Using build extensions path."));
    EXPECT_FALSE(log.contains(prefix + "Using deploy extensions path."));
}

TEST_F(Extension_manager_test, AnExtensionOutlivesItsManagerWhileSomebodyHoldsIt)
{
    const auto folder = root.path() / "held";
    write_settings(folder, R"({"enabled": true})");
    const auto library = add_library(folder, "fixture");

    std::shared_ptr<Extension> held;
    std::vector<int> order;
    {
        Extension_manager manager;
        manager.load_extensions(search(root.path()));
        held = manager.extensions().at(0);
        manager.connect_unload(
            [&]
            {
                order.push_back(1);
                throw std::runtime_error("slot failed");
            });
        manager.connect_unload([&] { order.push_back(2); });
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(test::is_loaded(library));
    EXPECT_EQ(held->name(), "keldo::test::Fixture_extension");
    held.reset();
    EXPECT_FALSE(test::is_loaded(library));
}

TEST_F(Extension_manager_test, PrintsBothListsAndMasksKeyMaterial)
{
    const auto folder = root.path() / "keys";
    write_settings(folder, R"({"enabled": true, "host": "camera.local", "password": "hunter2",
        "curve": {"private_key": "abcdef", "server_key": "ghijkl"},
        "certificate": "-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----\n",
        "credentials": [{"user": "admin", "pass": "nimda"}]})");
    add_library(folder, "fixture_plain");

    Extension_manager manager;
    manager.load_extensions(search(root.path()));
    std::ostringstream out;
    const auto code = manager.process(options({"--print-extensions-settings", "--print-extensions"}), out);

    EXPECT_EQ(code, 0);
    const std::string text = out.str();
    const std::string extensions_line = "Capabilities for extension keldo::test::Plain_extension: \n";
    EXPECT_EQ(text.rfind(extensions_line, 0), 0u) << text;
    EXPECT_NE(text.find("Settings for extension " + folder.string() + ": {"), std::string::npos) << text;
    EXPECT_NE(text.find("camera.local"), std::string::npos);
    EXPECT_NE(text.find("\"enabled\": \"true\""), std::string::npos);
    for (const char* secret : {"hunter2", "abcdef", "ghijkl", "MIIB", "BEGIN", "nimda", "admin"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(Extension_manager_test, ProcessEndsTheProgramOnlyForItsOwnOptions)
{
    Extension_manager manager;
    manager.load_extensions(search(root.path()));
    std::ostringstream out;

    EXPECT_EQ(manager.process(options({}), out), std::nullopt);
    EXPECT_EQ(manager.process(options({"--print-extensions-settings"}), out), 0);
    EXPECT_EQ(out.str(), "");
}

} // namespace
} // namespace keldo::xtn::man
