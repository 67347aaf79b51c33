// The fuzz harnesses that talk to a client of ours over a loopback connection
// wait and read through fuzz/loopback_listener.h alone: libFuzzer's time-out
// alarm ends a bare poll or recv early, and a harness that takes that for
// "no connection" or "the end" fails a run that did nothing wrong.
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using keldo::test::for_each_source;
using keldo::test::source_root;

TEST(Fuzz_harnesses, wait_and_read_on_sockets_only_through_the_loopback_listener)
{
    static const std::regex socket_call(
        R"((^|[^A-Za-z_0-9.>])(::)?(poll|ppoll|accept4?|recv|recvfrom|send|sendto)\s*\()");
    const fs::path root = source_root(__FILE__);
    std::vector<std::string> found;
    for_each_source(root, {"fuzz"},
                    [&](const fs::path& file, const std::string& relative)
                    {
                        if (relative == "fuzz/loopback_listener.h")
                            return;
                        std::ifstream in(file, std::ios::binary);
                        std::string line;
                        while (std::getline(in, line))
                            if (std::regex_search(line.substr(0, line.find("//")), socket_call))
                                found.push_back(relative + ": " + line);
                    });
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
