#include "keldo/util/interval.h"
#include "keldo/util/key_value.h"
#include "keldo/util/resource_uri.h"
#include "keldo/util/uri_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace
{

using keldo::util::Validation_exception;

// The text of the exception the call throws, or nothing when it throws none.
template <typename Exception, typename Call> std::optional<std::string> thrown(Call&& call)
{
    try
    {
        call();
    }
    catch (const Exception& e)
    {
        return std::string(e.what());
    }
    return std::nullopt;
}

TEST(Resource_uri, source_queries_escape_only_the_four_characters)
{
    using keldo::util::build_source_query;
    EXPECT_EQ(build_source_query("Cam 1 & 2", "video", "", "", true),
              "?name=Cam 1 %26 2&sink=video&playback=true");
    EXPECT_EQ(build_source_query("a=b", "", "", "", false), "?name=a%3Db");
    EXPECT_EQ(build_source_query("", "", "", "", false), "?");
    // The fixed order, never sorted.
    EXPECT_EQ(build_source_query("n", "s", "g", "0,1", true),
              "?name=n&sink=s&grabber=g&streams=0,1&playback=true");
    EXPECT_EQ(keldo::util::escape_uri_text("#%&= ?/+\xc3\xa9"), "%23%25%26%3D ?/+\xc3\xa9");
    EXPECT_EQ(keldo::util::join_query_parameters({{"k&", "v#"}, {"x", ""}}), "?k%26=v%23&x=");
}

TEST(Resource_uri, unescaping_accepts_exactly_the_four_codes)
{
    using keldo::util::unescape_uri_text;
    EXPECT_EQ(unescape_uri_text("a%3Db"), "a=b");
    EXPECT_EQ(unescape_uri_text("%23%25%26%3D plain"), "#%&= plain");
    for (const char* text : {"100%", "a%41", "%3d", "x%2"})
        EXPECT_EQ(thrown<Validation_exception>([&] { (void)unescape_uri_text(text); }),
                  "keldo::util: Invalid escaped string '" + std::string(text) + "'.")
            << text;
}

TEST(Resource_uri, validation_stops_at_the_first_violation)
{
    struct Case
    {
        const char* uri;
        const char* error; // nullptr: valid
    };
    const Case cases[] = {
        {"?name=a", nullptr},
        {"keldo:/pipe", nullptr},
        {"keldo:/source?sink=s", nullptr},
        {"keldo://host/pipe?name=x", nullptr},
        {"?name=a&sink=b&grabber=c&streams=0&playback=true&decoder=none", nullptr},
        {"file:/pipe", "Invalid uri-scheme 'file'."},
        {"KELDO:/pipe", "Invalid uri-scheme 'KELDO'."},
        {"keldo:/sources", "Invalid uri-path '/sources'."},
        {"keldo:/location", "Invalid uri-path '/location'."},
        {"?name=a&colour=red", "Invalid uri-key 'colour'."},
        {"?zeta=1&alpha=2", "Invalid uri-key 'alpha'."},
        {"?na%26me=1", "Invalid uri-key 'na%26me'."},
        // The scheme is checked before the keys.
        {"file:/pipe?colour=red", "Invalid uri-scheme 'file'."},
        {"?name=a%4", "Invalid uri-query 'name=a%4'."},
    };
    for (const auto& c : cases)
    {
        const auto error =
            thrown<Validation_exception>([&] { (void)keldo::util::parse_resource_uri(c.uri); });
        if (c.error)
            EXPECT_EQ(error, std::string("keldo::util: ") + c.error) << c.uri;
        else
            EXPECT_FALSE(error) << c.uri << ": " << *error;
    }
}

TEST(Resource_uri, query_values_are_found_by_their_escaped_key)
{
    const keldo::util::Uri_parser parser("?a%3Db=x%26y&name=first&name=second&plain=v");
    EXPECT_EQ(keldo::util::resource_query_value(parser, "a=b"), "x&y");
    EXPECT_EQ(keldo::util::resource_query_value(parser, "name"), "first");
    EXPECT_EQ(keldo::util::resource_query_value(parser, "a%3Db"), std::nullopt);
    EXPECT_EQ(keldo::util::resource_query_value(parser, "missing"), std::nullopt);
    const auto round_trip =
        keldo::util::parse_resource_uri(keldo::util::build_source_query("Cam=1", "", "", "", true));
    EXPECT_EQ(keldo::util::resource_query_value(round_trip, "name"), "Cam=1");
    EXPECT_EQ(keldo::util::resource_query_value(round_trip, "playback"), "true");
}

TEST(Key_value, text_form_and_its_refusals)
{
    using keldo::key_value_from_text;
    const std::pair<const char*, std::pair<const char*, const char*>> parsed[] = {
        {"a:b", {"a", "b"}}, {"a:", {"a", ""}}, {":b", {"", "b"}}, {":", {"", ""}}};
    for (const auto& [text, parts] : parsed)
    {
        const auto kv = key_value_from_text(text);
        EXPECT_EQ(kv.key, parts.first) << text;
        EXPECT_EQ(kv.value, parts.second) << text;
    }
    for (const char* text : {"a", "", "a:b:c", "a::b"})
        EXPECT_EQ(thrown<keldo::Invalid_key_value_string>([&] { (void)key_value_from_text(text); }),
                  "keldo: Invalid key value string: '" + std::string(text) + "'.")
            << text;

    EXPECT_EQ(keldo::key_value_to_text({"threads", "4"}), "threads:4");
    EXPECT_EQ(thrown<keldo::Invalid_key_string>(
                  [] {
                      (void)keldo::key_value_to_text({"a:x", "b:y"});
                  }),
              "keldo: Invalid key string: 'a:x'.");
    EXPECT_EQ(thrown<keldo::Invalid_value_string>(
                  [] {
                      (void)keldo::key_value_to_text({"a", "b:y"});
                  }),
              "keldo: Invalid value string: 'b:y'.");
}

TEST(Key_value, streams_read_one_word_per_pair)
{
    std::istringstream in("threads:4 level:x");
    keldo::Key_value<std::string, int> number;
    ASSERT_TRUE(in >> number);
    EXPECT_EQ(number.key, "threads");
    EXPECT_EQ(number.value, 4);
    // A value that its type does not read sets the fail state.
    EXPECT_FALSE(in >> number);

    std::istringstream empty_value("preset:");
    keldo::Key_value<std::string, std::string> text;
    ASSERT_TRUE(empty_value >> text);
    EXPECT_EQ(text.value, "");
    std::ostringstream out;
    out << keldo::Key_value<std::string, int>{"threads", 4};
    EXPECT_EQ(out.str(), "threads:4");

    std::istringstream bad("a:b:c");
    EXPECT_THROW(bad >> text, keldo::Invalid_key_value_string);
}

TEST(Interval, closed_bounds_and_their_errors)
{
    using Interval = keldo::Interval<long>;
    const auto twice = [](long value) { return value * 2; };
    const auto converted = keldo::convert_closed_interval<long>(Interval(5, 5), twice);
    EXPECT_EQ(converted.minimum(), 10);
    EXPECT_EQ(converted.maximum(), 10);

    const auto error = [](auto&& call) { return thrown<keldo::Interval_exception>(call); };
    EXPECT_EQ(error([] { (void)Interval(6, 5); }), "keldo: Infimum is greater than supremum.");
    const Interval open_upper({1, true}, {2, false});
    const Interval open_lower({1, false}, {2, true});
    EXPECT_EQ(error([&] { (void)open_upper.maximum(); }), "keldo: Supremum is no maximum.");
    EXPECT_EQ(error([&] { (void)open_lower.minimum(); }), "keldo: Infimum is no minimum.");
    // The upper bound is examined first; a conversion that swaps the order is refused.
    const Interval both_open({1, false}, {2, false});
    EXPECT_EQ(error([&] { (void)keldo::convert_closed_interval<long>(both_open, twice); }),
              "keldo: Supremum is no maximum.");
    EXPECT_EQ(
        error([&] { (void)keldo::convert_closed_interval<long>(Interval(1, 2), [](long v) { return -v; }); }),
        "keldo: Infimum is greater than supremum.");
}

} // namespace
