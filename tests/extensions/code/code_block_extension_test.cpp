// The Code Block discoverer's walk of its search paths: links that lead back
// into a folder already walked end there, and a link out of the search paths
// offers nothing.
#include "code_block_extension.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace keldo::xtn::code
{
namespace
{

namespace fs = std::filesystem;
const fs::path libraries = KELDO_TEST_CODE_BLOCK_LIBRARY_DIR;

TEST(Code_block_discoverer, walks_each_folder_once_and_stays_inside_its_search_paths)
{
    keldo::test::Temporary_folder folder;
    const fs::path blocks = folder.path() / "blocks";
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(blocks / "sub");
    fs::create_directories(elsewhere);
    fs::copy_file(libraries / "cb_pass_through.so", blocks / "sub" / "pass.so");
    fs::copy_file(libraries / "cb_pass_through.so", elsewhere / "outside.so");
    fs::create_symlink(blocks, blocks / "sub" / "loop");
    fs::create_symlink(folder.path(), blocks / "up");
    fs::create_symlink(elsewhere / "outside.so", blocks / "linked.so");

    std::size_t found = 0;
    Code_block_discoverer discoverer({boost::filesystem::path(blocks.string())});
    EXPECT_NO_THROW(discoverer.discover([&](const res::Discoverer::Device_message&) { ++found; }));
    EXPECT_EQ(found, 1u);
}

} // namespace
} // namespace keldo::xtn::code
