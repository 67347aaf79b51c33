// The descriptor reserve holds for the whole process because every acceptor
// of a peer's TCP connections asks the accept pacer, after each accept,
// whether it still holds: the HTTP server (the MJPEG streamer's, the RTSP
// door's and the others) and the generic TCP server (gSOAP's one accept is
// the ONVIF host's, held to the same in its own test). An asynchronous
// accept anywhere else would take a peer's connection below the reserve.
#include "support/file_text.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

TEST(Accept_source, every_acceptor_of_peers_asks_for_the_descriptor_reserve)
{
    static const std::regex accept(R"(\basync_accept\s*\()");
    // The RTSP Client's relay accepts the library's own loopback connection
    // to it, no peer's.
    const std::set<std::string> acceptors{"sdk/src/keldo/http/server/server.cpp",
                                          "sdk/src/keldo/net/services/generic_tcp_server.cpp",
                                          "sdk/src/keldo/ext/gst/rtsp/client/answer_relay.cpp"};
    const fs::path root = source_root(__FILE__);
    std::vector<std::string> found;
    for_each_source(root, {"sdk", "extensions", "plugins", "apps"},
                    [&](const fs::path& file, const std::string& relative)
                    {
                        const std::string text = file_text(file);
                        std::istringstream lines(text);
                        std::string line;
                        while (std::getline(lines, line))
                            if (std::regex_search(line.substr(0, line.find("//")), accept) &&
                                !acceptors.count(relative))
                                found.push_back(relative + ": " + line);
                    });
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
    for (const char* server :
         {"sdk/src/keldo/http/server/server.cpp", "sdk/src/keldo/net/services/generic_tcp_server.cpp",
          "sdk/src/keldo/ext/gsoap/util/gsoap_server.h"})
        EXPECT_NE(file_text(root / server).find("room_for_client"), std::string::npos) << server;
}

} // namespace
} // namespace keldo::test
