/*
 * Checks where Application_info places a program's folders and INI file, and what form its
 * identifiers take. The paths come from environment variables and construction creates folders, so
 * the folder tests point APPDATA at a temporary folder before they build an object. The temporary
 * folder is declared ahead of the variable and therefore outlives it.
 */
#include "keldo/util/app/application_info.h"

#include "support/environment_variable.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace
{

namespace fs = std::filesystem;
using keldo::test::Environment_variable;
using keldo::test::Temporary_folder;
using keldo::util::app::Application_info;
using keldo::util::app::organisation_folder;

TEST(Application_info, folders_lie_below_appdata_and_are_created)
{
    Temporary_folder folder;
    Environment_variable app_data("APPDATA", folder.path().string());
    Application_info info("/opt/keldo/bin/keldo_system_service");

    const fs::path organisation = folder.path() / "Keldo Works";
    EXPECT_EQ(organisation_folder(), organisation);
    EXPECT_EQ(info.program_name(), "keldo_system_service");
    EXPECT_EQ(info.data_directory(), organisation / "keldo_system_service");
    EXPECT_EQ(info.user_data_directory(), organisation / "keldo_system_service" / "user_data");
    // The INI file sits beside the program's data folder, not inside it: "Keldo
    // Works/keldo_system_service.ini" next to "Keldo Works/keldo_system_service/".
    EXPECT_EQ(info.default_configuration_file(), organisation / "keldo_system_service.ini");
    EXPECT_EQ(info.configuration_file(), info.default_configuration_file());
    EXPECT_TRUE(fs::is_directory(info.user_data_directory()));
    // Construction alone leaves the machine identifier empty.
    EXPECT_TRUE(info.machine_identifier().empty());

    info.set_configuration_file("/etc/keldo/other.ini");
    EXPECT_EQ(info.configuration_file(), fs::path("/etc/keldo/other.ini"));
    // Hands the setter what the getter returned. If that is a reference to the stored path, this
    // is a self-assignment, and the path has to survive it.
    info.set_configuration_file(info.configuration_file());
    EXPECT_EQ(info.configuration_file(), fs::path("/etc/keldo/other.ini"));
}

TEST(Application_info, a_dotted_program_name_gives_its_stem_an_ini)
{
    Temporary_folder folder;
    Environment_variable app_data("APPDATA", folder.path().string());
    Application_info info("/usr/bin/my.service");
    // The extension is replaced, not extended: "my.service" gives "my.ini", not "my.service.ini".
    EXPECT_EQ(info.default_configuration_file(), folder.path() / "Keldo Works" / "my.ini");
}

TEST(Application_info, folders_follow_a_changed_appdata)
{
    Temporary_folder first, second;
    Environment_variable app_data("APPDATA", first.path().string());
    Application_info info("/x/prog");
    Environment_variable changed("APPDATA", second.path().string());
    // The path is worked out at the time of the call. The object was built under the first folder,
    // yet it answers with the second one.
    EXPECT_EQ(info.data_directory(), second.path() / "Keldo Works" / "prog");
}

TEST(Application_info, a_file_named_user_data_does_not_stop_construction)
{
    Temporary_folder folder;
    Environment_variable app_data("APPDATA", folder.path().string());
    fs::create_directories(folder.path() / "Keldo Works" / "prog");
    // The unnamed stream closes at the end of the statement, so the file is on disk before
    // construction tries to make a folder of the same name.
    std::ofstream(folder.path() / "Keldo Works" / "prog" / "user_data") << "not a folder";
    EXPECT_NO_THROW(Application_info("/x/prog"));
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "Keldo Works" / "prog" / "user_data"));
}

TEST(Application_info, each_instance_has_its_own_version_4_identifier)
{
    Temporary_folder folder;
    Environment_variable app_data("APPDATA", folder.path().string());
    // The third group must open with 4, the UUID version, and the fourth with 8, 9, a or b, whose
    // top two bits are the variant 10.
    const std::regex uuid_v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    const std::string first = Application_info("/x/prog").instance_identifier();
    const std::string second = Application_info("/x/prog").instance_identifier();
    EXPECT_TRUE(std::regex_match(first, uuid_v4)) << first;
    EXPECT_TRUE(std::regex_match(second, uuid_v4)) << second;
    EXPECT_NE(first, second);
}

TEST(Organisation_folder, falls_back_to_the_xdg_data_folders)
{
    Temporary_folder folder;
    struct Case
    {
        // An optional without a value stands for a variable that is not set.
        std::optional<std::string> app_data, xdg_data_home, home;
        fs::path expected;
    };
    const std::string base = folder.path().string();
    // APPDATA wins over XDG_DATA_HOME, which wins over HOME. The first row sets all three and gets
    // base/a; the second drops APPDATA and gets base/x. HOME alone has .local/share put in
    // between.
    const Case cases[] = {
        {base + "/a", base + "/x", base + "/h", base + "/a/Keldo Works"},
        {std::nullopt, base + "/x", base + "/h", base + "/x/Keldo Works"},
        {"", "", base + "/h", base + "/h/.local/share/Keldo Works"},
        {std::nullopt, std::nullopt, base + "/h", base + "/h/.local/share/Keldo Works"},
    };
    for (const auto& c : cases)
    {
        // All three variables are set or cleared for each row, so the environment of the person
        // running the tests cannot change the result.
        Environment_variable app_data("APPDATA", c.app_data);
        Environment_variable xdg("XDG_DATA_HOME", c.xdg_data_home);
        Environment_variable home("HOME", c.home);
        EXPECT_EQ(organisation_folder(), c.expected);
    }
}

TEST(Organisation_folder, without_any_per_user_folder_fails)
{
    Environment_variable app_data("APPDATA", std::nullopt);
    Environment_variable xdg("XDG_DATA_HOME", std::nullopt);
    Environment_variable home("HOME", std::nullopt);
    try
    {
        organisation_folder();
        // Reached only when nothing was thrown. FAIL returns from the test and throws nothing, so
        // the handler below does not see it.
        FAIL() << "no failure";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "Environment variable APPDATA not set.");
    }
    // The constructor lets this failure through, while it swallows the one from a blocked
    // user_data folder.
    EXPECT_THROW(Application_info("/x/prog"), std::invalid_argument);
}

TEST(Machine_identifier, is_a_stable_uuid_text)
{
    const auto id = keldo::util::app::this_machine_identifier();
    // Version 5 identifiers are derived by hashing a name, so the same input gives the same text
    // again; the random version 4 would not.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")))
        << id;
    EXPECT_EQ(keldo::util::app::this_machine_identifier(), id);
}

} // namespace
