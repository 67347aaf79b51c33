// The descriptor reserve holds for the whole process because every acceptor
// of a peer's TCP connections asks the accept pacer, after each accept,
// whether it still holds: the HTTP server (the MJPEG streamer's, the RTSP
// door's and the others) and the generic TCP server (gSOAP's one accept is
// the ONVIF host's, held to the same in its own test). An asynchronous
// accept anywhere else would take a peer's connection below the reserve.
// libzmq accepts on its own thread for every ZeroMQ socket bound to a port:
// each is bound through bind_for_peers, which keeps its connections within
// the reserve.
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

TEST(Accept_source, every_zeromq_socket_bound_for_peers_keeps_the_descriptor_reserve)
{
    // A socket of the binding, by the names it is declared with in the file,
    // a client's socket(), or libzmq's own call.
    static const std::regex declared(R"(zmq::socket_t\s*&?\s*(\w+))");
    static const std::regex own_bind(R"(\bzmq_bind\s*\(|\bsocket\(\)\s*\.\s*bind\s*\()");
    // The bound's own bind; a probe that binds and closes at once, serving
    // no one; the in-process ZAP handler.
    const std::set<std::string> binders{"sdk/src/keldo/ext/zmq/accepted_connection_bound.cpp",
                                        "sdk/src/keldo/ext/zmq/bind_check.cpp",
                                        "sdk/src/keldo/ext/zmq/zap_handler.cpp"};
    const fs::path root = source_root(__FILE__);
    std::vector<std::string> found;
    for_each_source(root, {"sdk", "extensions", "plugins", "apps"},
                    [&](const fs::path& file, const std::string& relative)
                    {
                        if (binders.count(relative))
                            return;
                        const std::string text = file_text(file);
                        std::set<std::string> names;
                        for (auto it = std::sregex_iterator(text.begin(), text.end(), declared);
                             it != std::sregex_iterator(); ++it)
                            names.insert((*it)[1]);
                        std::vector<std::regex> binds;
                        for (const auto& name : names)
                            binds.emplace_back("\\b" + name + R"(\s*(\.|->)\s*bind\s*\()");
                        std::istringstream lines(text);
                        std::string line;
                        while (std::getline(lines, line))
                        {
                            const std::string code = line.substr(0, line.find("//"));
                            bool bind = std::regex_search(code, own_bind);
                            for (const auto& named : binds)
                                bind = bind || std::regex_search(code, named);
                            if (bind)
                                found.push_back(relative + ": " + line);
                        }
                    });
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
    EXPECT_NE(file_text(root / "sdk/src/keldo/ext/zmq/accepted_connection_bound.cpp").find("socket.bind("),
              std::string::npos);
}

} // namespace
} // namespace keldo::test
