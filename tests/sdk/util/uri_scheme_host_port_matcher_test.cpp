#include "keldo/util/uri_scheme_host_port_matcher.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using keldo::util::Uri_scheme_host_port_matcher;

// Scheme, host and port are compared only where both addresses give them.
TEST(Uri_scheme_host_port_matcher, compares_the_parts_both_addresses_have)
{
    struct Case
    {
        std::string matcher;
        std::string candidate;
        bool accepted;
    };
    const Case cases[] = {
        {"//service.example:443", "https://service.example:443/path", true},
        {"//service.example:443", "https://service.example", true},
        {"//service.example:443", "service.example", true},
        {"//service.example:443", "service.example:443", true},
        {"//service.example:443", "service.example:8443", false},
        {"//service.example:443", "https://other.example:443", false},
        {"//service.example:443", "other.example", false},
        {"https://service.example", "http://service.example", false},
        {"https://service.example", "//service.example:80", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Uri_scheme_host_port_matcher(c.matcher)(c.candidate), c.accepted)
            << c.matcher << " " << c.candidate;
    const Uri_scheme_host_port_matcher matcher("//service.example:443");
    EXPECT_EQ(matcher.scheme(), "");
    EXPECT_EQ(matcher.host(), "service.example");
    EXPECT_EQ(matcher.port(), "443");
}

} // namespace
