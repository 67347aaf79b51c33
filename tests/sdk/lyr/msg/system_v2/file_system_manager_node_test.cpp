/*
 * Asks a File_system_manager_node for directory listings over a Service_bus and compares them with
 * folders built on disk or with the system's mount table. The fixture's tests go through list(),
 * which sends a path and an optional shortcut and returns the answered path with its entries.
 * APPDATA points into a temporary folder while a fixture test runs. The last test needs no node:
 * it calls mount_points directly on a table written by hand.
 */
#include "keldo/lyr/msg/system_v2/file_system_manager_node.h"
#include "keldo/util/app/application_info.h"

#include "support/command_output.h"
#include "support/environment_variable.h"
#include "support/service/bus_client.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

namespace
{

namespace fs = std::filesystem;
namespace v1 = keldo::pb::controlmessages::v1;
using keldo::lyr::msg::system_v2::File_system_manager_node;
using Entry = std::pair<std::string, v1::FileSystemEntry::FileSystemEntryType>;

constexpr auto directory = v1::FileSystemEntry::DIRECTORY;
constexpr auto file = v1::FileSystemEntry::FILE;

class File_system_test : public ::testing::Test
{
  protected:
    // Reads folder_, which is therefore declared before appdata_; initialisation follows the
    // declaration order, not this list.
    File_system_test() : appdata_("APPDATA", (folder_.path() / "appdata").string()) {}

    // The listing's path and its entries, sorted.
    std::pair<std::string, std::multiset<Entry>>
    list(const std::string& path, std::optional<v1::FileSystemEntry::FileSystemShortcut> shortcut = {})
    {
        const auto answer =
            client_.request(v1::LIST_DIRECTORY_CONTENTS,
                            [&](v1::RequestBase& request)
                            {
                                auto* body = request.MutableExtension(
                                    v1::ListDirectoryContentsRequestMessage::ListDirectoryContentsRequest);
                                body->set_path(path);
                                // Without a shortcut the field stays unset, which is a different
                                // message from one that carries UNKNOWN. The mount point test
                                // sends both.
                                if (shortcut)
                                    body->set_shortcut(*shortcut);
                            });
        EXPECT_TRUE(answer) << "LIST_DIRECTORY_CONTENTS not answered";
        // The failure is already recorded; the empty pair spares the lines below from reading an
        // absent answer.
        if (!answer)
            return {};
        EXPECT_EQ(answer->response().type(), v1::LIST_DIRECTORY_CONTENTS);
        const auto& listing = answer->response().GetExtension(
            v1::ListDirectoryContentsResponseMessage::ListDirectoryContentsResponse);
        // A multiset ignores the order of the listing but keeps repeats, so an entry listed twice
        // fails the comparison.
        std::multiset<Entry> entries;
        for (const auto& entry : listing.contents())
        {
            EXPECT_FALSE(entry.has_image());
            entries.emplace(entry.name(), entry.type());
        }
        return {listing.path(), entries};
    }

    // The order of these members matters: the folder comes first, APPDATA is then set from its
    // path, and the node is created last, with the variable already in place.
    keldo::test::Temporary_folder folder_;
    keldo::test::Environment_variable appdata_;
    std::shared_ptr<keldo::lyr::msg::sys::Service_bus> bus_ =
        std::make_shared<keldo::lyr::msg::sys::Service_bus>();
    keldo::test::Bus_client client_{bus_};
    File_system_manager_node node_{bus_};
};

TEST_F(File_system_test, a_folder_lists_its_entries_with_links_followed)
{
    const auto tree = folder_.path() / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    std::ofstream(tree / "a.txt") << "a";
    std::ofstream(tree / ".hidden") << "h";
    // Lies one level down, so its absence from the result shows that the listing does not descend.
    std::ofstream(tree / "sub" / "inner.txt") << "not listed";
    fs::create_directory_symlink(tree / "sub", tree / "to_sub");
    fs::create_symlink(tree / "a.txt", tree / "to_a");
    // The link's target is never created.
    fs::create_symlink(tree / "missing", tree / "dangling");
    // A named pipe is neither a folder nor a regular file; it is expected as FILE. mkfifo returns
    // 0 on success.
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);

    const auto [path, entries] = list(tree.string());
    EXPECT_EQ(path, tree.string());
    // Seven entries were made and six are expected: the dangling link has no target to take a type
    // from and is left out, while to_sub and to_a carry the types of their targets.
    EXPECT_EQ(entries, (std::multiset<Entry>{{"a.txt", file},
                                             {".hidden", file},
                                             {"sub", directory},
                                             {"to_sub", directory},
                                             {"to_a", file},
                                             {"pipe", file}}));
}

TEST_F(File_system_test, a_file_or_missing_path_gives_an_empty_list_with_its_path)
{
    std::ofstream(folder_.path() / "plain.txt") << "x";
    // A plain file and an absent path get the same reply, so an empty list alone does not tell a
    // client which one it asked for.
    for (const auto& path : {folder_.path() / "plain.txt", folder_.path() / "absent"})
    {
        const auto [listed, entries] = list(path.string());
        EXPECT_EQ(listed, path.string());
        EXPECT_TRUE(entries.empty());
    }
}

TEST_F(File_system_test, shortcuts_name_the_per_user_folders_before_the_path)
{
    const auto info = keldo::util::app::Application_info::instance();
    fs::create_directories(info->user_data_directory() / "notes");
    std::ofstream(info->user_data_directory() / "notes.txt") << "n";

    // The path sent is an existing folder too, so getting the user data folder back shows that the
    // shortcut wins over a usable path.
    const auto [user_path, user_entries] = list(folder_.path().string(), v1::FileSystemEntry::USER_DATA);
    EXPECT_EQ(user_path, info->user_data_directory().string());
    EXPECT_EQ(user_entries, (std::multiset<Entry>{{"notes", directory}, {"notes.txt", file}}));

    const auto [data_path, data_entries] = list("", v1::FileSystemEntry::APPLICATION_DATA);
    EXPECT_EQ(data_path, info->data_directory().string());
    // Counts one entry rather than comparing the whole set, as the data folder may hold others.
    // This one surely exists: user_data_directory was created above.
    EXPECT_EQ(data_entries.count({"user_data", directory}), 1u);
}

// Without a folder the mount points stand for the drives; findmnt reads the
// same table independently. Other tests make and remove mounts meanwhile
// (network namespaces are mounted under /run/netns), so a listing counts only
// when the table was the same before and after it.
TEST_F(File_system_test, no_folder_lists_the_mount_points_as_disks)
{
    // The raw format without headings gives one target per line. The set merges a target that is
    // mounted more than once, matching a listing that names it once.
    const auto mount_table = [] {
        const auto lines = keldo::test::command_output_lines("findmnt --kernel -rn -o TARGET");
        return std::set<std::string>(lines.begin(), lines.end());
    };
    // No shortcut at all and an explicit UNKNOWN must both lead to the mount points when the path
    // is empty.
    for (const auto shortcut : std::vector<std::optional<v1::FileSystemEntry::FileSystemShortcut>>{
             std::nullopt, v1::FileSystemEntry::UNKNOWN})
    {
        bool compared = false;
        // At most 20 tries. A table that changed during a try leaves compared false, and the loop
        // goes round again.
        for (int attempt = 0; attempt < 20 && !compared; ++attempt)
        {
            const auto before = mount_table();
            // An empty table would mean that findmnt gave nothing, and there would be nothing to
            // compare with.
            ASSERT_FALSE(before.empty());
            const auto [path, entries] = list("", shortcut);
            if (mount_table() != before)
                continue;
            compared = true;
            EXPECT_EQ(path, "");
            std::set<std::string> names;
            for (const auto& [name, type] : entries)
            {
                EXPECT_EQ(type, v1::FileSystemEntry::DISK);
                names.insert(name);
            }
            // The set drops repeats and the multiset does not: /data listed twice would give 1
            // name against 2 entries.
            EXPECT_EQ(names.size(), entries.size()) << "a mount point listed twice";
            EXPECT_EQ(names, before);
        }
        // Without this check a run in which each try was skipped would pass without having
        // compared anything.
        EXPECT_TRUE(compared) << "the mount table never held still";
    }
}

TEST(Mount_points, blanks_are_unescaped_and_repeated_mounts_listed_once)
{
    keldo::test::Temporary_folder folder;
    const auto table = folder.path() / "mounts";
    // The second field is the mount point. The doubled backslash puts \040 into the file, the
    // octal escape for a blank (character 32), so /mnt/my\040disk must come back as "/mnt/my
    // disk".
    std::ofstream(table) << "/dev/sda1 / ext4 rw 0 0\n"
                            "tmpfs /mnt/my\\040disk tmpfs rw 0 0\n"
                            "/dev/sdb1 /data ext4 rw 0 0\n"
                            "/dev/sdb2 /data ext4 rw 0 0\n";
    // The vector also fixes the order: that of the table, with /data at its first appearance
    // although two devices are mounted there.
    EXPECT_EQ(keldo::lyr::msg::system_v2::mount_points(table.string()),
              (std::vector<std::string>{"/", "/mnt/my disk", "/data"}));
    // A table that cannot be opened gives an empty list, not an exception.
    EXPECT_TRUE(keldo::lyr::msg::system_v2::mount_points((folder.path() / "none").string()).empty());
}

} // namespace
