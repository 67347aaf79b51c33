#include "keldo/util/copy_directory.h"

#include "keldo/exception.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace
{
namespace fs = std::filesystem;
using keldo::util::copy_directory;
using keldo::util::Filesystem_exception;

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

std::string read_file(const fs::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t count_entries(const fs::path& p)
{
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(p); it != fs::recursive_directory_iterator(); ++it)
        ++n;
    return n;
}

std::string what_of(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const Filesystem_exception& e)
    {
        return e.what();
    }
    return "no Filesystem_exception";
}

TEST(Copy_directory, an_empty_source_into_a_missing_destination_creates_only_the_destination)
{
    keldo::test::Temporary_folder tmp;
    fs::create_directory(tmp.path() / "src");
    copy_directory(tmp.path() / "src", tmp.path() / "dst", true);
    EXPECT_TRUE(fs::is_directory(tmp.path() / "dst"));
    EXPECT_EQ(count_entries(tmp.path() / "dst"), 0u);
}

TEST(Copy_directory, copies_nested_folders_files_and_links)
{
    keldo::test::Temporary_folder tmp;
    const auto src = tmp.path() / "src";
    fs::create_directories(src / "a" / "b");
    write_file(src / "top.txt", "top");
    write_file(src / "a" / "mid.txt", "mid");
    write_file(src / "a" / "b" / "deep.txt", "deep");
    fs::create_symlink("a/mid.txt", src / "link");
    fs::create_directory_symlink("..", src / "a" / "up"); // a cycle if it were followed
    fs::permissions(src / "a", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    const auto dst = tmp.path() / "dst";
    fs::create_directory(dst);
    EXPECT_TRUE(keldo::util::copy_directory_contents(src, dst, false));

    EXPECT_EQ(read_file(dst / "top.txt"), "top");
    EXPECT_EQ(read_file(dst / "a" / "mid.txt"), "mid");
    EXPECT_EQ(read_file(dst / "a" / "b" / "deep.txt"), "deep");
    ASSERT_TRUE(fs::is_symlink(dst / "link"));
    EXPECT_EQ(fs::read_symlink(dst / "link"), fs::path("a/mid.txt"));
    ASSERT_TRUE(fs::is_symlink(dst / "a" / "up"));
    EXPECT_EQ(fs::read_symlink(dst / "a" / "up"), fs::path(".."));
    EXPECT_EQ(fs::status(dst / "a").permissions(), fs::status(src / "a").permissions());
    EXPECT_EQ(count_entries(dst), 7u);
}

TEST(Copy_directory, a_second_copy_into_the_same_destination_fails_at_the_existing_file)
{
    keldo::test::Temporary_folder tmp;
    const auto src = tmp.path() / "src";
    fs::create_directory(src);
    write_file(src / "f.txt", "one");
    const auto dst = tmp.path() / "dst";
    fs::create_directory(dst);
    copy_directory(src, dst, false);
    write_file(src / "f.txt", "two");
    EXPECT_THROW(copy_directory(src, dst, false), fs::filesystem_error);
    EXPECT_EQ(read_file(dst / "f.txt"), "one");
}

TEST(Copy_directory, an_existing_target_folder_fails)
{
    keldo::test::Temporary_folder tmp;
    fs::create_directories(tmp.path() / "src" / "sub");
    fs::create_directories(tmp.path() / "dst" / "sub");
    EXPECT_THROW(copy_directory(tmp.path() / "src", tmp.path() / "dst", false), fs::filesystem_error);
}

TEST(Copy_directory, failures_of_source_and_destination)
{
    keldo::test::Temporary_folder tmp;
    const auto missing = tmp.path() / "missing";
    EXPECT_EQ(what_of([&] { copy_directory(missing, tmp.path() / "d", false); }),
              "keldo::util: Source directory \"" + missing.string() + "\" does not exist or is not a directory.");
    write_file(tmp.path() / "file", "x");
    EXPECT_EQ(what_of([&] { copy_directory(tmp.path() / "file", tmp.path() / "d", false); }),
              "keldo::util: Source directory \"" + (tmp.path() / "file").string() +
                  "\" does not exist or is not a directory.");

    fs::create_directory(tmp.path() / "src");
    fs::create_directory(tmp.path() / "dst");
    EXPECT_EQ(what_of([&] { copy_directory(tmp.path() / "src", tmp.path() / "dst", true); }),
              "keldo::util: Destination directory \"" + (tmp.path() / "dst").string() + "\" already exists.");
    EXPECT_THROW(copy_directory(tmp.path() / "src", tmp.path() / "no" / "parent", false), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(tmp.path() / "d"));
}

TEST(Copy_directory, an_entry_of_another_kind_fails_and_what_was_copied_stays)
{
    keldo::test::Temporary_folder tmp;
    const auto src = tmp.path() / "src";
    fs::create_directory(src);
    ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(copy_directory(src, tmp.path() / "dst", false), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(tmp.path() / "dst"));
}

TEST(Copy_directory, refuses_to_copy_a_folder_onto_itself_or_into_its_subtree)
{
    keldo::test::Temporary_folder tmp;
    const auto src = tmp.path() / "src";
    fs::create_directories(src / "sub");
    write_file(src / "f.txt", "x");
    EXPECT_THROW(copy_directory(src, src, false), Filesystem_exception);
    EXPECT_THROW(copy_directory(src, src / "sub", false), Filesystem_exception);
    EXPECT_THROW(copy_directory(src, src / "sub" / "new", false), Filesystem_exception);
    EXPECT_THROW(copy_directory(src, src / "sub" / ".." / "sub2", false), Filesystem_exception);
    fs::create_directory_symlink(src / "sub", tmp.path() / "alias");
    EXPECT_THROW(copy_directory(src, tmp.path() / "alias" / "x", false), Filesystem_exception);
    EXPECT_FALSE(fs::exists(src / "sub" / "new"));
    EXPECT_FALSE(fs::exists(src / "sub2"));
    EXPECT_EQ(what_of([&] { copy_directory(src, src / "sub", false); }),
              "keldo::util: Destination directory \"" + (src / "sub").string() + "\" lies inside source directory \"" +
                  src.string() + "\".");
    // A sibling whose name begins with the source's name is not inside it.
    EXPECT_NO_THROW(copy_directory(src, tmp.path() / "src2", false));
    EXPECT_EQ(read_file(tmp.path() / "src2" / "f.txt"), "x");
}

// A bind mount of the source inside itself is a loop that no link check sees;
// the walk's set of visited folders ends it. Runs in a mount namespace of its
// own (needs root), so that nothing is mounted outside the test.
TEST(Copy_directory, a_bind_mount_loop_inside_the_source_ends)
{
    keldo::test::Temporary_folder tmp;
    const auto src = tmp.path() / "src";
    fs::create_directories(src / "loop");
    write_file(src / "f.txt", "x");
    const auto dst = tmp.path() / "dst";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(src.c_str(), (src / "loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        int code = 0;
        try
        {
            copy_directory(src, dst, false);
        }
        catch (...)
        {
            code = 1;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dst / "f.txt"), "x");
    EXPECT_TRUE(fs::is_directory(dst / "loop"));
    EXPECT_EQ(count_entries(dst), 2u);
}

} // namespace
