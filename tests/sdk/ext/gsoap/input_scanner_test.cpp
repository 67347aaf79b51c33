// The SOAP input bounds: the message-wide count of names (what gSOAP keeps as
// a new name of the message counts once, whatever element it is on, and
// names it would tell apart are never taken for one) and the HTTP header's
// Content-Encoding line, read as gSOAP reads its fields.
#include "keldo/ext/gsoap/util/input_bounds.h"

#include "stdsoap2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

namespace util = keldo::ext::gsoap::util;

// Elements "<x n0=\"\" n1=\"\"/><x n2=\"\" ..." with `per_element` of the names
// prefix0 ... prefix(count - 1) each.
std::string spread(const std::string& prefix, int count, int per_element, const std::string& form = "=\"\"")
{
    std::string elements;
    for (int i = 0; i < count;)
    {
        elements += "<x";
        for (const int last = i + per_element; i < last && i < count; ++i)
            elements += " " + prefix + std::to_string(i) + form;
        elements += "/>";
    }
    return elements;
}

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

struct Names_case
{
    std::string name;
    std::string body;
    util::Input_refusal refusal;
};

TEST(Input_scanner, counts_the_distinct_names_of_the_whole_message)
{
    util::Input_bounds bounds;
    bounds.max_names = 8;
    // gSOAP keeps this many bytes of a name.
    const std::size_t kept = sizeof(soap::tmpbuf) - 1;
    const std::string long_name(kept + 1, 'n');
    const auto none = util::Input_refusal::none;
    const auto too_many = util::Input_refusal::too_many_names;
    const std::vector<Names_case> cases = {
        {"eight names over siblings", spread("a", 8, 2), none},
        {"nine names over siblings", spread("a", 9, 2), too_many},
        {"nine names over nested elements",
         "<x a0=\"\" a1=\"\" a2=\"\"><x a3=\"\" a4=\"\" a5=\"\"><x a6=\"\" a7=\"\" a8=\"\"/></x></x>",
         too_many},
        {"nine names without values", spread("a", 9, 3, ""), too_many},
        {"the same eight names on a hundred siblings", repeated(spread("a", 8, 8), 100), none},
        {"element names are no attribute names", spread("a", 4, 4) + repeated("<b0/><b1/><b2/><b3/><b4/>", 4),
         none},
        {"nine prefixes declared over siblings", spread("xmlns:n", 9, 3, "=\"urn:x\""), too_many},
        {"a default declaration and seven prefixes",
         "<x xmlns=\"urn:x\"/>" + spread("xmlns:n", 7, 7, "=\"urn:x\""), none},
        {"the same declaration on a hundred elements", repeated("<x xmlns:n=\"urn:x\" n:a=\"\"/>", 100),
         none},
        {"names and declarations together", spread("a", 5, 5) + spread("xmlns:n", 4, 4, "=\"urn:x\""),
         too_many},
        {"qualified names are names of their own", spread("a", 5, 5) + spread("n:a", 4, 4), too_many},
        {"names that differ in letter case", spread("a", 5, 5) + spread("A", 4, 4), too_many},
        {"a name longer than gSOAP keeps, nine times", repeated("<x " + long_name + "=\"\"/>", 9), too_many},
        {"a name as long as gSOAP keeps, nine times", repeated("<x " + long_name.substr(1) + "=\"\"/>", 9),
         none},
    };
    for (const auto& [name, body, refusal] : cases)
    {
        const std::string message = "<e>" + body + "</e>";
        util::Input_scanner scanner(bounds, true);
        const std::size_t accepted = scanner.feed(message.data(), message.size());
        EXPECT_EQ(scanner.refusal(), refusal) << name;
        EXPECT_EQ(accepted == message.size(), refusal == none) << name;
    }
}

// A header line is a field to gSOAP only with a colon; a compressed body is
// refused on the field alone, whatever the line's letters and blanks, and
// whatever spelling of the name gSOAP reads as Content-Encoding.
TEST(Input_scanner, reads_the_content_encoding_of_the_header_as_gsoap_does)
{
    const auto none = util::Input_refusal::none;
    const auto compressed = util::Input_refusal::compressed;
    const std::vector<std::pair<std::string, util::Input_refusal>> cases = {
        {"Content-Encoding", none},
        {"Content-Encoding \t", none},
        {"Content-Encoding\r", none},
        {"  content-encoding", none},
        {"Content-Encodings: gzip", none},
        {"Content-Encoding: identity", none},
        {"Content-Encoding:identity \t", none},
        {"Content-Encoding:", compressed},
        {"Content-Encoding :", compressed},
        {"CONTENT-ENCODING: gzip", compressed},
        {"Content-Encoding: identity, gzip", compressed},
        // Each '-' of gSOAP's name stands for any byte but the colon, and a
        // '"' ends the name it compares.
        {"Content_Encoding: gzip", compressed},
        {"ContentXEncoding: deflate", compressed},
        {"Content_Encoding: identity", none},
        {"Content:Encoding: gzip", none},
        {"Content\"Encoding: gzip", none},
        {"Content-Encoding\"x: gzip", compressed},
        {"Content-Encoding\"" + std::string(300, 'x') + ": gzip", compressed},
        {"Content-Encoding\"x", none},
    };
    for (const auto& [line, refusal] : cases)
    {
        const std::string head =
            "POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\n" + line + "\r\n\r\n";
        util::Input_scanner scanner;
        const std::size_t accepted = scanner.feed(head.data(), head.size());
        EXPECT_EQ(scanner.refusal(), refusal) << line;
        EXPECT_EQ(accepted == head.size(), refusal == none) << line;
    }
}

} // namespace
