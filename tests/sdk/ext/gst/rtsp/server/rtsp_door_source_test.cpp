// Every RTSP server of the system takes its clients through the door
// (sdk/src/keldo/ext/gst/rtsp/server/rtsp_door.cpp): the library's own accept
// would hand it every client down to the last descriptor, where GLib aborts
// the process, and would keep every viewer that stopped reading.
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

TEST(Rtsp_servers, take_their_clients_only_through_the_door)
{
    static const std::regex accepting(
        R"(\bgst_rtsp_server_(attach|create_source|create_socket|io_func|transfer_connection)\s*\()");
    const fs::path root = source_root(__FILE__);
    std::vector<std::string> found;
    for_each_source(root, {"sdk/src", "plugins", "extensions", "apps"},
                    [&](const fs::path& file, const std::string& relative)
                    {
                        if (relative == "sdk/src/keldo/ext/gst/rtsp/server/rtsp_door.cpp")
                            return;
                        std::ifstream in(file, std::ios::binary);
                        std::string line;
                        while (std::getline(in, line))
                            if (std::regex_search(line.substr(0, line.find("//")), accepting))
                                found.push_back(relative + ": " + line);
                    });
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
