// The factory default credentials come from one build setting: this build's
// values, a build with -DKELDO_DEFAULT_DEVICE_PASSWORD=other, and no plugin
// or extension source that holds the values itself.
#include "keldo/auth/default_credentials.h"

#include "support/command_output.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using auth::default_credentials;

TEST(Default_credentials, this_build_gives_the_factory_defaults_for_each_use)
{
    EXPECT_EQ(default_credentials("device").user, "admin");
    EXPECT_EQ(default_credentials("device").password, "7390");
    EXPECT_EQ(default_credentials("socketio").password, "vorel63");
    EXPECT_EQ(default_credentials("database").user, "postgres");
    EXPECT_EQ(default_credentials("database").password, "tamiz482");
    EXPECT_THROW(default_credentials("printer"), std::invalid_argument);
}

TEST(Default_credentials, a_build_with_another_device_password_gives_it)
{
    const Temporary_folder folder;
    const std::string source = KELDO_TEST_SOURCE_DIR;
    std::ofstream(folder.path() / "main.cpp") << R"(#include "keldo/auth/default_credentials.h"
#include <iostream>
int main(int, char** argv)
{
    const auto& credentials = keldo::auth::default_credentials(argv[1]);
    std::cout << credentials.user << " " << credentials.password << std::endl;
}
)";
    std::ofstream(folder.path() / "CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.25)\nproject(credentials LANGUAGES CXX)\n"
           "set(CMAKE_CXX_STANDARD 17)\n"
           "include(\""
        << source
        << "/cmake/KeldoDefaultCredentials.cmake\")\n"
           "keldo_write_default_credentials(\"${CMAKE_BINARY_DIR}/gen/keldo/default_credentials_values.h\")\n"
           "add_executable(credentials main.cpp \""
        << source
        << "/sdk/src/keldo/auth/default_credentials.cpp\")\n"
           "target_include_directories(credentials PRIVATE \""
        << source << "/sdk/src\" \"${CMAKE_BINARY_DIR}/gen\")\n";
    const auto build = folder.path() / "build";
    const std::string configure =
        std::string(KELDO_TEST_CMAKE) + " -S " + folder.path().string() + " -B " + build.string() +
        " -G Ninja -DCMAKE_MAKE_PROGRAM=" + KELDO_TEST_MAKE_PROGRAM +
        " -DCMAKE_CXX_COMPILER=" + KELDO_TEST_CXX_COMPILER + " -DKELDO_DEFAULT_DEVICE_PASSWORD=other";
    ASSERT_EQ(std::system((configure + " >/dev/null 2>&1").c_str()), 0) << configure;
    ASSERT_EQ(
        std::system(
            (std::string(KELDO_TEST_CMAKE) + " --build " + build.string() + " >/dev/null 2>&1").c_str()),
        0);
    EXPECT_EQ(command_output_lines((build / "credentials").string() + " device"),
              std::vector<std::string>{"admin other"});
    EXPECT_EQ(command_output_lines((build / "credentials").string() + " socketio"),
              std::vector<std::string>{" vorel63"});
}

// Plugins read their defaults through default_credentials; a literal of
// their own would escape the build setting.
TEST(Default_credentials, no_plugin_or_extension_source_holds_the_literals)
{
    const std::vector<std::string> literals{"7390", "vorel63", "tamiz482", "\"admin\"", "\"postgres\""};
    std::vector<std::string> found;
    for (const std::string tree : {"plugins", "extensions"})
    {
        const fs::path root = fs::path(KELDO_TEST_SOURCE_DIR) / tree;
        if (!fs::exists(root))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root))
        {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (const auto& literal : literals)
                if (text.find(literal) != std::string::npos)
                    found.push_back(entry.path().string() + ": " + literal);
        }
    }
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
} // namespace keldo::test
