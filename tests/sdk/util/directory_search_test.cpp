#include "keldo/util/directory_search.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;
using keldo::util::count_pattern_mismatches;
using keldo::util::find_matching_subdirectories;

TEST(Count_pattern_mismatches, lengths_must_be_equal)
{
    EXPECT_EQ(count_pattern_mismatches("abc", "abcd", {}), -1);
    EXPECT_EQ(count_pattern_mismatches("abc", "abcd", {0, 1, 2, 3}), -1);
    EXPECT_EQ(count_pattern_mismatches("abc", "", {}), -1);
    EXPECT_EQ(count_pattern_mismatches("", "", {}), 0);
}

TEST(Count_pattern_mismatches, compares_case_insensitively_and_skips_wildcards)
{
    EXPECT_EQ(count_pattern_mismatches("MaChInE", "machine", {}), 0);
    EXPECT_EQ(count_pattern_mismatches("abcdef", "abXYef", {2, 3}), 0);
    EXPECT_EQ(count_pattern_mismatches("abcdef", "aXXXef", {2, 3}), 1);
    EXPECT_EQ(count_pattern_mismatches("abc", "xyz", {}), 3);
    EXPECT_EQ(count_pattern_mismatches("abc", "abc", {7, 1000}), 0);
    EXPECT_EQ(count_pattern_mismatches("\xc3\xa9x", "\xc3\x89x", {}), 1); // bytes, no other normalisation
}

TEST(Find_matching_subdirectories, returns_matching_folders_only)
{
    keldo::test::Temporary_folder tmp;
    fs::create_directory(tmp.path() / "machine-01");
    fs::create_directory(tmp.path() / "MACHINE-02");
    fs::create_directory(tmp.path() / "machine-001");
    fs::create_directory(tmp.path() / "other-0001");
    std::ofstream(tmp.path() / "machine-03") << "a file";
    auto found = find_matching_subdirectories(tmp.path().string(), "machine-xx", {8, 9});
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{(tmp.path() / "MACHINE-02").string(),
                                               (tmp.path() / "machine-01").string()}));
}

TEST(Find_matching_subdirectories, a_missing_directory_or_a_file_gives_nothing)
{
    keldo::test::Temporary_folder tmp;
    EXPECT_TRUE(find_matching_subdirectories((tmp.path() / "missing").string(), "a", {}).empty());
    std::ofstream(tmp.path() / "file") << "x";
    EXPECT_TRUE(find_matching_subdirectories((tmp.path() / "file").string(), "a", {}).empty());
    EXPECT_TRUE(find_matching_subdirectories("", "", {}).empty());
}

TEST(Find_matching_subdirectories, a_folder_reached_twice_is_returned_once)
{
    keldo::test::Temporary_folder tmp;
    fs::create_directory(tmp.path() / "ab");
    fs::create_directory_symlink(tmp.path() / "ab", tmp.path() / "AB");
    fs::create_directory_symlink(tmp.path(), tmp.path() / "aB"); // a link back to the searched folder
    fs::create_symlink(tmp.path() / "gone", tmp.path() / "Ab");  // broken link
    const auto found = find_matching_subdirectories(tmp.path().string(), "ab", {});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(found[0], found[1]);
}

} // namespace
