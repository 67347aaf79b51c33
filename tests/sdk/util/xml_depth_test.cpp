// The nesting bound of outside XML: elements count, what only looks like a
// tag inside comments, CDATA, declarations and attribute values does not.
#include "keldo/util/xml_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace keldo::test
{
namespace
{

using keldo::util::xml_depth_within;

std::string nested(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

TEST(Xml_depth, counts_elements_and_nothing_that_only_looks_like_one)
{
    const struct
    {
        std::string text;
        std::size_t max;
        bool within;
    } cases[] = {
        {"<a><b/><c>x</c></a>", 2, true},
        {"<a><b><c/></b></a>", 2, true},
        {"<a><b><c></c></b></a>", 2, false},
        {"<?xml version=\"1.0\"?><!-- <x><y><z> --><a/>", 1, true},
        {"<a><![CDATA[<x><y><z>]]></a>", 1, true},
        // A reader ends a declaration by rules of its own (the property
        // tree's at the first '>' of "<!x", Qt's after quoted literals and
        // comments): a text with one is refused, whatever follows.
        {"<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", 1, false},
        {"<!x [><a><b><c/></b></a>]>", 1, false},
        {"<!DOCTYPE a SYSTEM \"[\"><a><b><c/></b></a>", 1, false},
        {"<!DOCTYPE a [<!-- [ -->]><a><b><c/></b></a>", 1, false},
        {"<!DOCTYPE a [<?x [?>]><a><b><c/></b></a>", 1, false},
        {"<a b=\"<x>\" c='/>'><d></d></a>", 1, false},
        {"<a b=\"<x>\" c='>'/>", 1, true},
        {"</a></a><a><a>", 1, false},
        {"no tags at all", 0, true},
        {"<a", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xml_depth_within(c.text, c.max), c.within) << c.text;
    EXPECT_TRUE(xml_depth_within(nested(keldo::util::xml_max_depth)));
    EXPECT_FALSE(xml_depth_within(nested(keldo::util::xml_max_depth + 1)));
    for (const char* prefix : {"<!DOCTYPE a SYSTEM \"[\">", "<!DOCTYPE a [<!-- [ -->]>", "<!x [>"})
        EXPECT_FALSE(xml_depth_within(prefix + nested(20001))) << prefix;
    std::string unclosed;
    for (int i = 0; i < 100000; ++i)
        unclosed += "<a>";
    EXPECT_FALSE(xml_depth_within(unclosed));
}

} // namespace
} // namespace keldo::test
