#include "keldo/util/uri_parser.h"

#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace
{

using keldo::util::Uri_parser;
using keldo::util::Validation_exception;

TEST(Uri_parser, takes_the_discovery_endpoint_apart)
{
    const Uri_parser uri("udp://*:5555");
    EXPECT_TRUE(uri.matched());
    EXPECT_EQ(uri.scheme(), "udp");
    EXPECT_EQ(uri.authority(), "*:5555");
    EXPECT_EQ(uri.host(), "*");
    EXPECT_EQ(uri.port(), "5555");
    EXPECT_EQ(uri.path(), "");
    EXPECT_EQ(uri.query(), "");
    EXPECT_EQ(uri.fragment(), "");
    EXPECT_TRUE(uri.query_parameters().empty());
}

TEST(Uri_parser, every_component)
{
    const Uri_parser uri("HTTP://user:pw@example.com:8080/a/b?x=1&y=2#frag");
    EXPECT_EQ(uri.scheme(), "HTTP");
    EXPECT_EQ(uri.authority(), "user:pw@example.com:8080");
    EXPECT_EQ(uri.user_info(), "user:pw");
    EXPECT_EQ(uri.host(), "example.com");
    EXPECT_EQ(uri.port(), "8080");
    EXPECT_EQ(uri.path(), "/a/b");
    EXPECT_EQ(uri.query(), "x=1&y=2");
    EXPECT_EQ(uri.fragment(), "frag");
    EXPECT_EQ(uri.query_parameters(), (Uri_parser::Query_parameters{{"x", "1"}, {"y", "2"}}));
}

TEST(Uri_parser, without_the_two_slashes_everything_after_the_scheme_is_the_path)
{
    const Uri_parser uri("tcp:127.0.0.1:5555");
    EXPECT_EQ(uri.scheme(), "tcp");
    EXPECT_EQ(uri.host(), "");
    EXPECT_EQ(uri.port(), "");
    EXPECT_EQ(uri.authority(), "");
    EXPECT_EQ(uri.path(), "127.0.0.1:5555");
}

TEST(Uri_parser, a_trailing_question_mark_is_an_empty_query)
{
    const Uri_parser uri("tcp://h:1/p?");
    EXPECT_EQ(uri.query(), "");
    EXPECT_TRUE(uri.query_parameters().empty());
}

TEST(Uri_parser, a_repeated_key_keeps_its_first_value)
{
    const Uri_parser uri("x://h/?a=1&b=2&a=3");
    EXPECT_EQ(uri.query_parameters(), (Uri_parser::Query_parameters{{"a", "1"}, {"b", "2"}}));
}

TEST(Uri_parser, escapes_stay_as_written_and_must_be_upper_case)
{
    const Uri_parser uri("x://h/?k=%3D&e=");
    EXPECT_EQ(uri.query_parameters().at("k"), "%3D");
    EXPECT_EQ(uri.query_parameters().at("e"), "");
    EXPECT_NO_THROW(Uri_parser("x://h/?k=%23%25%26"));
    EXPECT_THROW(Uri_parser("x://h/?k=%3d"), Validation_exception);
    EXPECT_THROW(Uri_parser("x://h/?k=%2"), Validation_exception);
    EXPECT_THROW(Uri_parser("x://h/?k=%"), Validation_exception);
}

TEST(Uri_parser, ordinary_characters_inside_keys_and_values)
{
    const Uri_parser uri("x://h/?a=1=2&&b=3");
    EXPECT_EQ(uri.query_parameters(), (Uri_parser::Query_parameters{{"a", "1=2"}, {"&b", "3"}}));
}

TEST(Uri_parser, bad_queries_throw_validation_exception)
{
    EXPECT_THROW(Uri_parser("x://h/?a=1&"), Validation_exception);
    EXPECT_THROW(Uri_parser("x://h/?=1&b=2"), Validation_exception);
    EXPECT_THROW(Uri_parser("x://h/?abc"), Validation_exception);
    try
    {
        Uri_parser("x://h/?a=1&");
        FAIL();
    }
    catch (const Validation_exception& e)
    {
        EXPECT_STREQ(e.what(), "keldo::util: Invalid uri-query 'a=1&'.");
    }
}

TEST(Uri_parser, a_text_that_does_not_match_gives_empty_components)
{
    const Uri_parser uri("tcp://h:1/p?a=1#frag\nment");
    EXPECT_FALSE(uri.matched());
    EXPECT_EQ(uri.scheme(), "");
    EXPECT_EQ(uri.host(), "");
    EXPECT_EQ(uri.path(), "");
    EXPECT_TRUE(uri.query_parameters().empty());
}

TEST(Uri_parser, assignment_takes_the_other_parsers_text)
{
    Uri_parser a("tcp://a:1");
    const Uri_parser b("udp://b:2?k=v");
    a = b;
    EXPECT_EQ(a.text(), "udp://b:2?k=v");
    EXPECT_EQ(a.host(), "b");
    EXPECT_EQ(a.query_parameters().at("k"), "v");
    Uri_parser c(std::move(a));
    EXPECT_EQ(c.port(), "2");
}

TEST(Uri_parser, long_texts_do_not_exhaust_the_stack)
{
    const Uri_parser uri("tcp://" + std::string(1000000, 'h') + ":1/" + std::string(1000000, 'p') + "?k=" +
                         std::string(1000000, 'v'));
    EXPECT_EQ(uri.host().size(), 1000000u);
    EXPECT_EQ(uri.port(), "1");
    EXPECT_EQ(uri.query_parameters().at("k").size(), 1000000u);
}

// The scanner gives the groups that the defining pattern gives under std::regex.
std::string regex_group(const std::smatch& m, std::size_t g) { return m[g].matched ? m[g].str() : std::string(); }

TEST(Uri_parser, agrees_with_the_regular_expression)
{
    const std::regex pattern(Uri_parser::pattern(), std::regex::ECMAScript | std::regex::icase);
    std::mt19937 random(12345);
    const std::string alphabets[] = {":/@a1#\n", ":/?#@aZ1=&%\r", "ab:/@12", ":/?#@a1=&"};
    int compared = 0;
    for (int round = 0; round < 60000; ++round)
    {
        const std::string& alphabet = alphabets[round % 4];
        std::string text(random() % 16, ' ');
        for (auto& c : text)
            c = alphabet[random() % alphabet.size()];
        std::smatch m;
        const bool matched = std::regex_match(text, m, pattern);
        try
        {
            const Uri_parser uri(text);
            ASSERT_EQ(uri.matched(), matched) << text;
            ASSERT_EQ(uri.scheme(), matched ? regex_group(m, 2) : "") << text;
            ASSERT_EQ(uri.authority(), matched ? regex_group(m, 4) : "") << text;
            ASSERT_EQ(uri.user_info(), matched ? regex_group(m, 6) : "") << text;
            ASSERT_EQ(uri.host(), matched ? regex_group(m, 9) : "") << text;
            ASSERT_EQ(uri.port(), matched ? regex_group(m, 11) : "") << text;
            ASSERT_EQ(uri.path(), matched ? regex_group(m, 12) : "") << text;
            ASSERT_EQ(uri.query(), matched ? regex_group(m, 14) : "") << text;
            ASSERT_EQ(uri.fragment(), matched ? regex_group(m, 16) : "") << text;
            ++compared;
        }
        catch (const Validation_exception&)
        {
            ASSERT_TRUE(matched && m[14].matched && m[14].length() > 0) << text;
            ASSERT_THROW(keldo::util::split_uri_query(m[14].str()), Validation_exception) << text;
        }
    }
    EXPECT_GT(compared, 30000);
}

} // namespace

TEST(Uri_parser, endpoint_addresses_are_joined_unchecked)
{
    EXPECT_EQ(keldo::util::make_endpoint_address("tcp", "*", "5556"), "tcp://*:5556");
    EXPECT_EQ(keldo::util::make_endpoint_address("tcp", "h", ""), "tcp://h:");
}
