// gSOAP accepts connections in one place: the serving pass of the shared
// SOAP server, which pauses after a failed accept through the accept pacer
// instead of ending. An accept loop of its own elsewhere would stop for good
// at the descriptor limit again.
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace keldo::test
{
namespace
{

TEST(Gsoap_accept, only_the_shared_server_pass_accepts)
{
    // gSOAP's accept, and the wrapper's that calls it.
    static const std::string gsoap_text = R"(\bsoap_accept\s*\()";
    static const std::string wrapper_text = R"(\bsoap(_|\(\))?\s*(\.|->)\s*accept\s*\(\s*\))";
    static const std::regex gsoap_accept(gsoap_text);
    static const std::regex wrapper_accept(wrapper_text);
    const auto found =
        source_lines_matching(source_root(__FILE__), {"sdk", "extensions", "plugins", "apps"},
                              std::regex(gsoap_text + "|" + wrapper_text),
                              [](const std::string& relative, const std::string& code)
                              {
                                  return !(std::regex_search(code, gsoap_accept) &&
                                           relative != "sdk/src/keldo/ext/gsoap/util/soap.cpp") &&
                                         !(std::regex_search(code, wrapper_accept) &&
                                           relative != "sdk/src/keldo/ext/gsoap/util/gsoap_server.h");
                              });
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
} // namespace keldo::test
