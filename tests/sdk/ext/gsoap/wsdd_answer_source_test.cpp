// A WS-Discovery target answers Probe and Resolve in one way: through
// answer_after_delay, which sends the answer after its random delay from the
// server's own queue. A call of gSOAP's answering functions elsewhere would
// wait that delay on the only thread that reads the datagrams again.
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

TEST(Wsdd_answers, only_the_delayed_answers_send_probe_and_resolve_matches)
{
    static const std::regex answering(R"(\bsoap_wsdd_(Probe|Resolve)Matches\s*\()");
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
                            // Each call is the return of a write handed to answer_after_delay.
                            if (std::regex_search(code, answering) &&
                                (relative != "sdk/src/keldo/ext/gsoap/disco/conf/wsdd_event_handlers.cpp" ||
                                 code.find("return soap_wsdd_") == std::string::npos))
                                found.push_back(relative + ": " + line);
                        }
                    });
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
} // namespace keldo::test
