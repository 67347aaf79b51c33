// The script that writes the build information header, run on a git tree of
// the test's own as every build runs it.
#include "support/command_output.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

// Each test gets its own temporary folder with the tree and the generated header side by side, so
// that commits and headers of one test are not seen by another.
class Build_info_write : public ::testing::Test
{
  protected:
    // The header's folder "gen" is only named here and not created: writing the header has to make
    // it.
    Build_info_write() : tree_(folder_.path() / "tree"), header_(folder_.path() / "gen" / "build_values.h")
    {
        // The tree starts as a plain folder. A test that wants a repository calls init_git() first
        // and commit() after it.
        fs::create_directories(tree_);
    }

    // The script as the build runs it, with the fallback time 2000-01-01.
    void write_header() const
    {
        // The -D definitions stand before -P because cmake gives a script only the variables
        // defined ahead of it.
        const std::string command = std::string(KELDO_TEST_CMAKE) + " -DSOURCE_DIR=" + tree_.string() +
                                    " -DTEMPLATE=" + KELDO_TEST_BUILD_INFO_TEMPLATE +
                                    " -DOUTPUT=" + header_.string() + " -DFALLBACK_SECONDS=946684800 -P " +
                                    KELDO_TEST_BUILD_INFO_SCRIPT + " >/dev/null 2>&1";
        // A failed ASSERT leaves only this helper. The test goes on and then fails on the header's
        // text.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // A commit of the tree at the time, on branch "work".
    std::string commit(const std::string& time) const
    {
        // Both dates are set, as git would otherwise take the current time for the one left out.
        // The name and the address come by -c, so the machine needs no git configuration.
        const std::string git = "cd " + tree_.string() + " && GIT_AUTHOR_DATE=" + time +
                                " GIT_COMMITTER_DATE=" + time +
                                " git -c user.name=Test -c user.email=test@example.invalid ";
        // --allow-empty makes a new commit id without a changed file.
        EXPECT_EQ(std::system((git + "commit -q --allow-empty -m step >/dev/null 2>&1").c_str()), 0);
        const auto id = command_output_lines("cd " + tree_.string() + " && git rev-parse HEAD");
        return id.empty() ? std::string() : id.front();
    }

    // The branch is named at init, so the result does not hang on the machine's default branch
    // name.
    void init_git() const
    {
        ASSERT_EQ(std::system(("git init -q -b work " + tree_.string() + " >/dev/null 2>&1").c_str()), 0);
    }

    // Declared before the two paths, which are initialized from it.
    Temporary_folder folder_;
    fs::path tree_;
    fs::path header_;
};

TEST_F(Build_info_write, every_run_takes_the_current_commit_and_rewrites_the_header_only_when_it_changed)
{
    init_git();
    // 06:07:08 UTC on that day is 1680674828 seconds since 1970, the number looked for below.
    const std::string first = commit("2023-04-05T06:07:08Z");
    write_header();
    EXPECT_NE(file_text(header_).find("\"" + first + "\""), std::string::npos) << file_text(header_);
    EXPECT_NE(file_text(header_).find("1680674828LL"), std::string::npos) << file_text(header_);
    EXPECT_NE(file_text(header_).find("\"work\""), std::string::npos) << file_text(header_);

    // Nothing changed: the header keeps its time, so nothing that includes it rebuilds.
    const auto written = fs::last_write_time(header_);
    // Without the pause, a rewrite could fall on the same file time and go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write_header();
    EXPECT_EQ(fs::last_write_time(header_), written);

    const std::string second = commit("2024-01-02T03:04:05Z");
    write_header();
    EXPECT_NE(file_text(header_).find("\"" + second + "\""), std::string::npos) << file_text(header_);
    EXPECT_NE(file_text(header_).find("1704164645LL"), std::string::npos) << file_text(header_);
}

TEST_F(Build_info_write, without_git_the_fallback_time_stands_in_and_stays)
{
    // No init_git() here: the tree is no repository, so forty zeros take the place of the commit
    // id.
    write_header();
    EXPECT_NE(file_text(header_).find("\"0000000000000000000000000000000000000000\""), std::string::npos)
        << file_text(header_);
    EXPECT_NE(file_text(header_).find("946684800LL"), std::string::npos) << file_text(header_);
    const auto written = fs::last_write_time(header_);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write_header();
    EXPECT_EQ(fs::last_write_time(header_), written);
}

} // namespace
} // namespace keldo::test
