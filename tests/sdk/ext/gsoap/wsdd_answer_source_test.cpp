// A WS-Discovery target answers Probe and Resolve in one way: through
// answer_after_delay, which sends the answer after its random delay from the
// server's own queue. A call of gSOAP's answering functions elsewhere would
// wait that delay on the only thread that reads the datagrams again.
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace keldo::test
{
namespace
{

TEST(Wsdd_answers, only_the_delayed_answers_send_probe_and_resolve_matches)
{
    static const std::regex answering(R"(\bsoap_wsdd_(Probe|Resolve)Matches\s*\()");
    // Each call is the return of a write handed to answer_after_delay.
    const auto found = source_lines_matching(
        source_root(__FILE__), {"sdk", "extensions", "plugins", "apps"}, answering,
        [](const std::string& relative, const std::string& code)
        {
            return relative == "sdk/src/keldo/ext/gsoap/disco/conf/wsdd_event_handlers.cpp" &&
                   code.find("return soap_wsdd_") != std::string::npos;
        });
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
} // namespace keldo::test
