// keldo_ladybug_sim_stream as a user runs it: a help option prints the usage
// and writes no file; a name writes the stream file.
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

TEST(Ladybug_sim_stream, prints_its_usage_for_a_help_option_and_writes_nothing)
{
    for (const std::string option : {"--help", "-h"})
    {
        SCOPED_TRACE(option);
        Temporary_folder folder;
        Service_process tool(built_program("keldo_ladybug_sim_stream"), {option}, folder.path(), {}, true);
        EXPECT_EQ(tool.wait_for_exit(), 0);
        EXPECT_EQ(tool.output().rfind("usage: ", 0), 0u) << tool.output();
        EXPECT_NE(tool.output().find("<output> [frames]"), std::string::npos) << tool.output();
        EXPECT_FALSE(fs::exists(folder.path() / option));
    }
}

TEST(Ladybug_sim_stream, writes_the_stream_file_it_is_given)
{
    Temporary_folder folder;
    Service_process tool(built_program("keldo_ladybug_sim_stream"), {"stream.pgr", "2"}, folder.path(), {},
                         true);
    EXPECT_EQ(tool.wait_for_exit(), 0) << tool.errors();
    EXPECT_GT(fs::file_size(folder.path() / "stream.pgr"), 0u);
}

} // namespace
} // namespace keldo::test
