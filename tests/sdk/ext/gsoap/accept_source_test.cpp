// gSOAP accepts connections in one place: the serving pass of the shared
// SOAP server, which pauses after a failed accept through the accept pacer
// instead of ending. An accept loop of its own elsewhere would stop for good
// at the descriptor limit again.
#include "support/file_text.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

TEST(Gsoap_accept, only_the_shared_server_pass_accepts)
{
    // gSOAP's accept, and the wrapper's that calls it.
    static const std::regex gsoap_accept(R"(\bsoap_accept\s*\()");
    static const std::regex wrapper_accept(R"(\bsoap(_|\(\))?\s*(\.|->)\s*accept\s*\(\s*\))");
    const fs::path root = source_root(__FILE__);
    std::vector<std::string> found;
    for_each_source(root, {"sdk", "extensions", "plugins", "apps"},
                    [&](const fs::path& file, const std::string& relative)
                    {
                        std::istringstream lines(file_text(file));
                        std::string line;
                        while (std::getline(lines, line))
                        {
                            const std::string code = line.substr(0, line.find("//"));
                            if ((std::regex_search(code, gsoap_accept) &&
                                 relative != "sdk/src/keldo/ext/gsoap/util/soap.cpp") ||
                                (std::regex_search(code, wrapper_accept) &&
                                 relative != "sdk/src/keldo/ext/gsoap/util/gsoap_server.h"))
                                found.push_back(relative + ": " + line);
                        }
                    });
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
} // namespace keldo::test
