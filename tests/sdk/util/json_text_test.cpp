// The one bounded entry of outside JSON texts: the bound counts nesting as
// each library's parser opens arrays and objects (strings holding brackets do
// not count), refuses texts beyond the size bound, and a dump of what passed
// it cannot run out of stack. No other source of the program calls a JSON
// library's parse: the source tree is read here.
#include "keldo/util/json_text.h"
#include "keldo/util/json_tree.h"

#include "support/file_text.h"
#include "support/source_tree.h"

#include <boost/property_tree/json_parser/error.hpp>
#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

// Gives valid JSON of exactly this many levels: nested(2) is [[]], with the innermost array empty.
std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// Nests objects instead of arrays. objects(2) is {"a":{"a":1}}: the innermost member needs a value
// to be valid JSON, and the 1 adds no level.
std::string objects(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += R"({"a":)";
    text += "1";
    return text + std::string(depth, '}');
}

// The outcome expected of a text. A text over a bound is kept apart from one that is not JSON,
// because the nlohmann readers report the two differently.
enum class Verdict
{
    read,
    refused,
    no_json
};

struct Case
{
    std::string name;
    std::string text;
    Verdict verdict;
};

// Most rows are built from json_max_depth, so they sit exactly at the bound or one level past it.
// The unclosed brackets are expected to be refused and not reported as bad JSON, so the depth has
// to be found before a parser meets the missing end. The row for the size bound is json_max_bytes
// + 4 bytes long, counting its brackets and quotes.
std::vector<Case> cases()
{
    const std::size_t bound = util::json_max_depth;
    return {
        {"arrays at the bound", nested(bound), Verdict::read},
        {"arrays one beyond", nested(bound + 1), Verdict::refused},
        {"objects at the bound", objects(bound), Verdict::read},
        {"objects one beyond", objects(bound + 1), Verdict::refused},
        {"the deep Docker settings", R"({"Labels":)" + nested(100000) + "}", Verdict::refused},
        {"opened and never closed", std::string(100000, '['), Verdict::refused},
        {"brackets in a string", R"({"a":")" + std::string(100000, '[') + R"("})", Verdict::read},
        {"an escaped quote keeps the string open", R"({"a":"\")" + std::string(1000, '[') + R"("})",
         Verdict::read},
        {"beyond the size bound", "[\"" + std::string(util::json_max_bytes, 'x') + "\"]", Verdict::refused},
        {"no JSON", "{\"a\":", Verdict::no_json},
    };
}

// Runs each text through all four readers, since they share the bounds but signal failure in their
// own ways.
TEST(Json_text, each_reader_reads_refuses_or_fails_as_the_table_says)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE(c.name);
        switch (c.verdict)
        {
        case Verdict::read:
            EXPECT_FALSE(util::read_json_value(c.text).dump().empty());
            EXPECT_FALSE(util::read_json_value_or_discarded(c.text).is_discarded());
            break;
        // A broken bound throws from both nlohmann readers. The discarding one stays quiet only
        // about bad syntax, so its callers must still expect Json_refused.
        case Verdict::refused:
            EXPECT_THROW((void)util::read_json_value(c.text), util::Json_refused);
            EXPECT_THROW((void)util::read_json_value_or_discarded(c.text), util::Json_refused);
            break;
        case Verdict::no_json:
            EXPECT_THROW((void)util::read_json_value(c.text), nlohmann::json::parse_error);
            EXPECT_TRUE(util::read_json_value_or_discarded(c.text).is_discarded());
            break;
        }
        std::string error;
        // Jansson's reader has one failure signal, a null pointer with a message, so refused and
        // no_json look the same here. A value that is not null belongs to the caller.
        json_t* const value = util::read_jansson(c.text, error);
        EXPECT_EQ(value != nullptr, c.verdict == Verdict::read) << error;
        // json_decref accepts null, so no check is needed after a failed read, and the release
        // also runs when the expectation above fails, because EXPECT_EQ does not leave the
        // function.
        json_decref(value);
        // The property tree reader throws the same exception type for a broken bound and for bad
        // syntax.
        if (c.verdict == Verdict::read)
            EXPECT_NO_THROW((void)util::read_json_tree(c.text));
        else
            EXPECT_THROW((void)util::read_json_tree(c.text), boost::property_tree::json_parser::json_parser_error);
    }
}

// Pins the wording of the refusals, numbers included: changing json_max_depth or json_max_bytes
// means changing these strings too.
TEST(Json_text, refusals_say_which_bound)
{
    try
    {
        (void)util::read_json_value(nested(100000));
        // Reached only if nothing was thrown. Without it, an accepted text would let the test pass
        // unnoticed.
        ADD_FAILURE() << "read";
    }
    catch (const util::Json_refused& e)
    {
        EXPECT_STREQ(e.what(), "nesting deeper than 64 levels");
    }
    std::string error;
    // The same wording has to arrive through the error string, as this reader does not throw for a
    // refusal.
    EXPECT_EQ(util::read_jansson(nested(100000), error), nullptr);
    EXPECT_EQ(error, "nesting deeper than 64 levels");
    // Blanks alone are no JSON, so getting the size message instead of a parse error shows that
    // the length is checked first.
    const std::string large(util::json_max_bytes + 1, ' ');
    try
    {
        (void)util::read_json_value(large);
        ADD_FAILURE() << "read";
    }
    catch (const util::Json_refused& e)
    {
        EXPECT_EQ(std::string(e.what()), "text of 16777217 bytes, more than 16777216");
    }
}

// Numbers of outside JSON become C++ numbers only when the type holds them.
TEST(Json_text, a_number_is_read_only_into_a_type_that_holds_it)
{
    using nlohmann::json;
    // Turns the outcome of a read into text, so that one comparison covers both the refusal and
    // its wording. Any other exception passes through and fails the test.
    const auto refused = [](auto read)
    {
        try
        {
            read();
        }
        catch (const util::Json_refused& e)
        {
            return std::string(e.what());
        }
        return std::string("<read>");
    };
    EXPECT_EQ(util::json_number<std::uint32_t>(json::parse("4294967295")), 4294967295u);
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    EXPECT_EQ(util::json_number<std::int32_t>(json::parse("-2147483648")), -2147483647 - 1);
    EXPECT_EQ(util::json_number<std::int64_t>(json::parse("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(util::json_number<std::uint64_t>(json::parse("18446744073709551615")), UINT64_MAX);
    // A double cannot hold this integer exactly. Both sides round to 2^64, so for floating types
    // being in range is enough and lost digits are accepted.
    EXPECT_EQ(util::json_number<double>(json::parse("18446744073709551615")), 18446744073709551615.0);
    EXPECT_EQ(util::json_number<float>(json::parse("-2.5")), -2.5F);
    EXPECT_EQ(util::json_number<std::uint8_t>(json::parse("255")), 255);
    // The target type is a template argument, so each row carries its own lambda for the
    // instantiation it tests.
    struct Case
    {
        const char* text;
        std::function<void(const json&)> read;
        const char* why;
    };
    // Both limits are crossed by one where the type allows it, as with 4294967296 for 32 unsigned
    // bits. For integer targets the form of the number counts before its size: 5.7e106 is refused
    // as no integer, not as out of range, and 1.0 is refused although its value is whole.
    const Case cases[] = {
        {"4294967296", [](const json& v) { util::json_number<std::uint32_t>(v); }, "number 4294967296 out of range"},
        {"-1", [](const json& v) { util::json_number<std::uint32_t>(v); }, "number -1 out of range"},
        {"-1", [](const json& v) { util::json_number<std::uint64_t>(v); }, "number -1 out of range"},
        {"2147483648", [](const json& v) { util::json_number<std::int32_t>(v); }, "number 2147483648 out of range"},
        {"-2147483649", [](const json& v) { util::json_number<std::int32_t>(v); },
         "number -2147483649 out of range"},
        {"18446744073709551615", [](const json& v) { util::json_number<std::int64_t>(v); },
         "number 18446744073709551615 out of range"},
        {"256", [](const json& v) { util::json_number<std::uint8_t>(v); }, "number 256 out of range"},
        {"5.7e106", [](const json& v) { util::json_number<std::uint32_t>(v); }, "number 5.7e+106 is no integer"},
        {"1.0", [](const json& v) { util::json_number<int>(v); }, "number 1.0 is no integer"},
        {"1e300", [](const json& v) { util::json_number<float>(v); }, "number 1e+300 out of range"},
        {"\"1\"", [](const json& v) { util::json_number<int>(v); }, "not a number"},
        {"true", [](const json& v) { util::json_number<double>(v); }, "not a number"},
        {"null", [](const json& v) { util::json_number<double>(v); }, "not a number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refused([&] { c.read(json::parse(c.text)); }), c.why) << c.text;
    // A member that is not there is the fallback; one that is there is read.
    const auto object = json::parse(R"({"a": 7, "b": 1e300})");
    // The type of the fallback selects the type that is read: 3U asks for an unsigned int, 0.0F
    // for a float. The fallback stands in only for a missing member, so "b" is still refused when
    // 1e300 does not fit a float.
    EXPECT_EQ(util::json_number(object, "missing", 3U), 3U);
    EXPECT_EQ(util::json_number(object, "a", 3U), 7U);
    EXPECT_EQ(refused([&] { util::json_number(object, "b", 0.0F); }), "number 1e+300 out of range");
}

// nlohmann's own conversions of numbers (get<int>(), value("key", 0U)) cast
// without a check; the sources read numbers through json_number instead.
TEST(Json_text, no_source_converts_a_json_number_but_through_the_checked_reader)
{
    // The first alternative finds .get<int> and ->get<std::uint8_t>, the > of the arrow being
    // enough. The second finds .value("key", 0U) by a fallback that starts like a number or names
    // one of the listed types.
    static const std::regex conversion(
        R"(([.>]\s*get\s*<\s*(unsigned|int|long|short|float|double|std::u?int(8|16|32|64)_t|std::size_t|size_t)\b)"
        R"(|\.value\s*\(\s*"[^"]*"\s*,\s*(-?[0-9.]|std::u?int|std::size_t|pixel::)))");
    // The tree is located from this file's path as the compiler was given it, so the sources must
    // be there when the test runs.
    const fs::path root = source_root(__FILE__);
    std::vector<std::string> found;
    for_each_source(root, {"sdk", "extensions", "plugins", "apps"},
                    [&](const fs::path& file, const std::string& relative)
                    {
                        // The checked reader itself is exempt.
                        if (relative == "sdk/src/keldo/util/json_text.h")
                            return;
                        // Property trees are also read with get<int>("a.b"), so files that mention
                        // neither nlohmann nor json_text.h are passed over.
                        const std::string text = file_text(file);
                        if (text.find("nlohmann") == std::string::npos &&
                            text.find("json_text.h") == std::string::npos)
                            return;
                        std::istringstream lines(text);
                        std::string line;
                        // Text after // is dropped before the search. On a line without a comment
                        // find gives npos, and substr then keeps the whole line.
                        while (std::getline(lines, line))
                            if (std::regex_search(line.substr(0, line.find("//")), conversion))
                                found.push_back(relative + ": " + line);
                    });
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

// Every JSON library's parse, under the names these sources use for them.
const std::regex& library_parse()
{
    // Static, so the expression is compiled once and not for each line searched.
    static const std::regex call(
        R"((json\s*::\s*(parse|sax_parse|accept|from_cbor|from_msgpack|from_bson|from_ubjson|from_bjdata)\s*\()"
        R"(|\bread_json\s*\()"
        R"(|\bjson_load(s|b|f|fd|_file|_callback)\s*\()"
        R"(|QJsonDocument\s*::\s*from(Json|BinaryData)\s*\())");
    return call;
}

// Whether a line of the file, without its line comment, calls one.
bool calls_a_parse(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
    {
        line = line.substr(0, line.find("//"));
        // The plain searches spare most lines the slower regular expression. They lose no match as
        // long as every alternative in library_parse contains json or Json, so a parse under
        // another name needs this condition widened as well.
        if ((line.find("json") != std::string::npos || line.find("Json") != std::string::npos) &&
            std::regex_search(line, library_parse()))
            return true;
    }
    return false;
}

// The files that may call a parse themselves, each with its reason.
const std::map<std::string, std::string>& allowed()
{
    // The keys must be spelled exactly as the relative paths that for_each_source hands out. The
    // test uses only the keys and their number; the reasons are for readers.
    static const std::map<std::string, std::string> files{
        {"sdk/src/keldo/util/json_text.cpp", "the bounded reader: nlohmann's and Jansson's parse"},
        {"sdk/src/keldo/util/json_tree.cpp", "the bounded reader: Boost's property tree parse"},
        {"sdk/src/keldo/gui/mdl/data_content_model.cpp",
         "Qt's reader takes back the text that message_to_json has just written of a message of this process, "
         "to indent it; no outside text"},
    };
    return files;
}

TEST(Json_text, no_source_but_the_bounded_reader_calls_a_json_library_parse)
{
    const fs::path root = source_root(__FILE__);
    std::vector<std::string> found;
    std::vector<std::string> calling;
    // The tests folder is not among those walked, so the direct json::parse calls above do not
    // count.
    for_each_source(root, {"sdk", "extensions", "plugins", "apps"},
                    [&](const fs::path& file, const std::string& relative)
                    {
                        // Each calling file lands in one of two lists: found must stay empty, and
                        // calling must grow to the size of allowed().
                        if (calls_a_parse(file))
                            (allowed().count(relative) ? calling : found).push_back(relative);
                    });
    EXPECT_TRUE(found.empty()) << "parse outside the bounded reader (keldo/util/json_text.h, json_tree.h): "
                               << testing::PrintToString(found);
    // The list holds no file that no longer needs it.
    EXPECT_EQ(calling.size(), allowed().size()) << testing::PrintToString(calling);
}

} // namespace
} // namespace keldo::test
