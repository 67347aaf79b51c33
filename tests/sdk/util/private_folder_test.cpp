// The folder of this user in the system's temporary folder: made private,
// kept across calls, and never one that another user could have planted.
#include "keldo/util/private_folder.h"

#include "support/environment_variable.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

// Uses symlink_status, which does not follow links, so a link to a private folder does not pass as
// one. The permissions must equal owner read, write and execute exactly; any further bit fails.
bool private_to_this_user(const fs::path& folder)
{
    const auto status = fs::symlink_status(folder);
    return status.type() == fs::file_type::directory && status.permissions() == fs::perms::owner_all;
}

TEST(Private_temporary_folder, is_this_users_own_folder_made_private_once)
{
    Temporary_folder temporary;
    // Points the system's temporary folder at one that belongs to the test, so the user's real
    // folder is not touched.
    Environment_variable tmpdir("TMPDIR", temporary.path().string());
    const auto folder = util::private_temporary_folder();
    // The name carries the effective user id, as in keldo-1000, which keeps users apart in a
    // common temporary folder.
    EXPECT_EQ(folder, temporary.path() / ("keldo-" + std::to_string(::geteuid())));
    EXPECT_TRUE(private_to_this_user(folder));
    EXPECT_EQ(util::private_temporary_folder(), folder);
}

// Puts something at the expected name before the first call, then requires a private folder under
// another name in the same place.
TEST(Private_temporary_folder, leaves_a_name_that_was_planted_and_makes_a_folder_of_its_own)
{
    const std::string name = "keldo-" + std::to_string(::geteuid());
    // What someone else may have put at the name beforehand.
    const std::vector<std::pair<const char*, void (*)(const fs::path&, const fs::path&)>> plantings{
        {"a link to a folder",
         [](const fs::path& at, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, at); }},
        {"a folder others may write to",
         [](const fs::path& at, const fs::path&)
         {
             fs::create_directory(at);
             // Set in a second step because the process's umask limits the permissions that
             // create_directory gives.
             fs::permissions(at, fs::perms::all);
         }},
        {"a file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "planted"; }},
    };
    for (const auto& [what, plant] : plantings)
    {
        SCOPED_TRACE(what);
        Temporary_folder temporary;
        Temporary_folder elsewhere;
        Environment_variable tmpdir("TMPDIR", temporary.path().string());
        plant(temporary.path() / name, elsewhere.path());
        const auto folder = util::private_temporary_folder();
        EXPECT_NE(folder, temporary.path() / name);
        // TMPDIR differs for each row, so the answer must follow its present value and not a
        // folder remembered from the row before.
        EXPECT_EQ(folder.parent_path(), temporary.path());
        EXPECT_TRUE(private_to_this_user(folder));
        // The substitute must be found again by the next call, or each call would leave another
        // folder behind.
        EXPECT_EQ(util::private_temporary_folder(), folder);
        // With the planted link, this shows that nothing was created in the folder it leads to.
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
}

// An empty result means no objection. Both a regular file and a name that does not exist yet pass.
TEST(Link_refusal, names_a_link_and_passes_everything_else)
{
    Temporary_folder folder;
    std::ofstream(folder.path() / "file") << "bytes";
    fs::create_symlink(folder.path() / "file", folder.path() / "link");
    // A check that followed links would see this one as a missing file, like "new", and let it
    // pass.
    fs::create_symlink(folder.path() / "missing", folder.path() / "dangling");
    EXPECT_FALSE(util::link_refusal(folder.path() / "file"));
    EXPECT_FALSE(util::link_refusal(folder.path() / "new"));
    for (const char* link : {"link", "dangling"})
    {
        const auto refusal = util::link_refusal(folder.path() / link);
        ASSERT_TRUE(refusal) << link;
        // The message must contain the full path of the link, so that a user can tell which one
        // was refused.
        EXPECT_NE(refusal->find((folder.path() / link).string()), std::string::npos) << *refusal;
    }
}

} // namespace
} // namespace keldo::test
