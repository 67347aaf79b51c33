/*
 * Builds a small folder tree with links that stay inside a root, leave it, dangle or loop, and
 * checks where paths lead and whether they stay under that root. resolve_path yields the final
 * location or nothing, and confine_path yields that same location only if it lies within the root.
 * is_within is tried directly on pairs of paths, including ones that do not exist.
 */
#include "keldo/util/path_containment.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using keldo::util::confine_path;
using keldo::util::is_within;
using keldo::util::resolve_path;

class Path_containment : public ::testing::Test
{
  protected:
    // The base is made canonical because results are compared for equality, and a temporary folder
    // that is itself reached through a link would make them differ.
    Path_containment()
        : base_(fs::canonical(folder_.path())), root_(base_ / "root"), outside_(base_ / "outside")
    {
        fs::create_directories(root_ / "sub");
        fs::create_directories(outside_);
        std::ofstream(root_ / "notes.txt") << "notes";
        std::ofstream(outside_ / "secret.txt") << "secret";
        fs::create_directory_symlink(outside_, root_ / "link");
        // A relative target counts from the folder that holds the link, so root/inner leads to
        // root/sub.
        fs::create_directory_symlink("sub", root_ / "inner");
        // The target is not created, yet the link must still resolve to where a write would land.
        fs::create_symlink(outside_ / "new.txt", root_ / "dangling");
        fs::create_symlink("loop", root_ / "loop");
    }

    // Members are initialised in the order of declaration: base_ needs folder_, and root_ and
    // outside_ need base_, so this order must stay.
    keldo::test::Temporary_folder folder_;
    const fs::path base_;
    const fs::path root_;
    const fs::path outside_;
};

TEST_F(Path_containment, links_and_dots_resolve_as_the_kernel_walks_them)
{
    struct Case
    {
        fs::path path;
        // Empty: refused.
        std::optional<fs::path> resolved;
        // Whether confine_path should accept the path with root_ as the limit.
        bool inside;
    };
    const std::vector<Case> cases = {
        {root_ / "notes.txt", root_ / "notes.txt", true},
        {root_, root_, true},
        {root_ / "." / "sub" / "", root_ / "sub", true},
        {root_ / "missing" / "deeper" / "file", root_ / "missing" / "deeper" / "file", true},
        // A ".." behind a missing folder names nothing the kernel could walk.
        {root_ / "missing" / ".." / "link" / "secret.txt", std::nullopt, false},
        {root_ / "sub" / ".." / "link" / "secret.txt", outside_ / "secret.txt", false},
        // The ".." of a link leaves from the link's target.
        {root_ / "link" / "..", base_, false},
        {root_ / "link" / ".." / "root" / "notes.txt", root_ / "notes.txt", true},
        {root_ / "inner" / ".." / "notes.txt", root_ / "notes.txt", true},
        {root_ / "dangling", outside_ / "new.txt", false},
        {root_ / "loop", std::nullopt, false},
        {root_ / "..", base_, false},
        {base_ / "rooted" / "x", base_ / "rooted" / "x", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(resolve_path(c.path), c.resolved);
        const auto confined = confine_path(c.path, root_);
        EXPECT_EQ(confined.has_value(), c.inside);
        if (confined)
        {
            // The confined path is the resolved one, not the spelling passed in.
            EXPECT_EQ(*confined, c.resolved);
        }
    }
}

TEST_F(Path_containment, within_compares_whole_components)
{
    EXPECT_TRUE(is_within(root_ / "a", root_));
    // The trailing slash adds an empty last component to the root, which must not count.
    EXPECT_TRUE(is_within(root_, root_ / ""));
    // root2 begins with the letters of root, so comparing the paths as plain strings would wrongly
    // accept it.
    EXPECT_FALSE(is_within(base_ / "root2" / "a", root_));
    EXPECT_FALSE(is_within(base_, root_));
    EXPECT_EQ(resolve_path(fs::path()), std::nullopt);
}

} // namespace
