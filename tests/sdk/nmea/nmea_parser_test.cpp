// The sentence splitter and its errors, the number conversions and the
// degrees of NMEA coordinates.
#include "nmea/nmea_parser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using nmea::NMEAParser;
using nmea::NMEASentence;

// Runs texts through the sentence parser and checks what it fires, what it throws and how its
// helpers convert numbers and coordinates. Most sentence tests go through parse(), which gathers
// the fired sentences and the text of a parse error, so that one table can hold accepted and
// refused input alike. The tests of handlers, events and conversions call the library directly.
struct Parsed
{
    std::vector<NMEASentence> fired;
    std::string error;
};

Parsed parse(const std::string& text)
{
    // A new parser for each text, so no state passes from one case to the next.
    NMEAParser parser;
    Parsed parsed;
    // Subscribed before parsing, since the event fires during parse_line(). The sentence is copied
    // to outlive the call.
    parser.onSentence.subscribe([&](const NMEASentence& s) { parsed.fired.push_back(s); });
    try
    {
        parser.parse_line(text);
    }
    catch (const nmea::NMEAParseError& e)
    {
        // Only parse errors are caught; another exception leaves parse() and fails the test.
        parsed.error = e.what();
    }
    return parsed;
}

TEST(Nmea_parser, splits_sentences_and_reports_each_error_with_its_text)
{
    struct Case
    {
        std::string text;
        std::string error;
        std::string name;
        std::vector<std::string> parameters;
        std::string checksum_text;
        bool checksum_read;
        unsigned checksum_value;
    };
    // A name without a comma has no parameters, while "$GPXXX," has one empty one. "\r\n" and "\n"
    // are stripped but a lone "\r" stays, which makes "1F\r" unreadable as hex. Of the checksum
    // "14A" the low eight bits remain: 0x4A. Points and minus signs may stand in a parameter, a
    // '+' may not. The last text has 36 characters, and the message quotes the first 35 followed
    // by "...".
    const std::vector<Case> cases = {
        {"$GPGGA,1,2*\r\n", "[ERROR] Checksum '*' character at end, but no data.", "", {}, "", false, 0},
        {"$,1,2\r\n", "[ERROR] Invalid text. (\"$,1,2\")", "", {}, "", false, 0},
        {"$GPXXX\r\n", "", "GPXXX", {}, "", false, 0},
        {"$GPXXX*12\r\n", "[ERROR] Invalid text. (\"$GPXXX*12\")", "", {}, "", false, 0},
        {"$GPXXX,\r\n", "", "GPXXX", {""}, "", false, 0},
        {"$GPXXX,a,,b*1F\r\n", "", "GPXXX", {"a", "", "b"}, "1F", true, 0x1F},
        {"$GPXXX,a,b,\r\n", "", "GPXXX", {"a", "b", ""}, "", false, 0},
        {"$GPXXX,a*12,\r\n", "[ERROR] Invalid text. (\"$GPXXX,a*12,\")", "", {}, "", false, 0},
        {"$GPXXX,a,b*4x\r\n",
         "[ERROR] parseInt() error. Parsed checksum string was not readable as hex. (\"4x\")",
         "",
         {},
         "",
         false,
         0},
        {"$GPXXX,a,b*14A\r\n", "", "GPXXX", {"a", "b"}, "14A", true, 0x4A},
        {"$GPXXX,12.5-,1+2*1F\r\n",
         "[ERROR] Invalid character (non-alpha-num) in parameter 1 (from 0): \"1+2\"",
         "",
         {},
         "",
         false,
         0},
        {"$GPXXX,a\n", "", "GPXXX", {"a"}, "", false, 0},
        {"$GPXXX,a,b*1F\r",
         "[ERROR] parseInt() error. Parsed checksum string was not readable as hex. (\"1F\r\")",
         "",
         {},
         "",
         false,
         0},
        {"$GPXXX,a+b",
         "[ERROR] Invalid character (non-alpha-num) in parameter 0 (from 0): \"a+b\"",
         "",
         {},
         "",
         false,
         0},
        {"$GP*X,1", "[ERROR] Invalid text. (\"$GP*X,1\")", "", {}, "", false, 0},
        {"$GPGGA,0123456789,0123456789,0123456789*",
         "[ERROR] Checksum '*' character at end, but no data.",
         "",
         {},
         "",
         false,
         0},
        {"$GPGGA,0123456789,0123456789,012345678,,",
         "",
         "GPGGA",
         {"0123456789", "0123456789", "012345678", "", ""},
         "",
         false,
         0},
        {"$$,0123456789,0123456789,01234567890",
         "[ERROR] Invalid text. (\"$$,0123456789,0123456789,0123456789...\")",
         "",
         {},
         "",
         false,
         0},
    };
    for (const Case& c : cases)
    {
        const Parsed parsed = parse(c.text);
        EXPECT_EQ(parsed.error, c.error) << c.text;
        // A refused text must fire nothing; the other expected values of such a case are unused.
        if (!c.error.empty())
        {
            EXPECT_TRUE(parsed.fired.empty()) << c.text;
            continue;
        }
        // Ends the test when nothing was fired, as front() needs an element.
        ASSERT_EQ(parsed.fired.size(), 1u) << c.text;
        const NMEASentence& s = parsed.fired.front();
        // Valid means that the text could be split, not that the checksum fits: "$GPXXX,a,,b*1F"
        // has the XOR 0x60 and is fired all the same.
        EXPECT_TRUE(s.valid);
        EXPECT_EQ(s.name, c.name) << c.text;
        EXPECT_EQ(s.parameters, c.parameters) << c.text;
        EXPECT_EQ(s.checksum_text, c.checksum_text) << c.text;
        EXPECT_EQ(s.checksum_read, c.checksum_read) << c.text;
        EXPECT_EQ(s.checksum_value, c.checksum_value) << c.text;
    }
}

TEST(Nmea_parser, ignores_texts_without_a_sentence_and_keeps_what_stands_before_the_last_dollar)
{
    // These lack a '$' and are skipped in silence: no sentence and no error.
    for (const std::string text : {"", "\r\n", "\n", "GPGGA,1,2*3F", "!AIVDM,1,1"})
        EXPECT_TRUE(parse(text).fired.empty() && parse(text).error.empty()) << text;

    const Parsed noise = parse("noise$GPVTG,1,2\r\n");
    ASSERT_EQ(noise.fired.size(), 1u);
    // The name starts after the dollar, but the text keeps the noise before it and loses the line
    // end.
    EXPECT_EQ(noise.fired[0].text, "noise$GPVTG,1,2");
    EXPECT_EQ(noise.fired[0].name, "GPVTG");
}

TEST(Nmea_parser, computes_the_checksum_before_blanks_are_removed)
{
    // XOR of "GPGGA,1,2" is 0x55; the blanks count in the XOR only.
    const Parsed plain = parse("$GPGGA,1,2*55\r\n");
    ASSERT_EQ(plain.fired.size(), 1u);
    EXPECT_TRUE(plain.fired[0].checksum_ok());

    const Parsed blanks = parse("$GP GGA,1,2*55\r\n");
    ASSERT_EQ(blanks.fired.size(), 1u);
    EXPECT_EQ(blanks.fired[0].name, "GPGGA");
    EXPECT_EQ(blanks.fired[0].parameters, (std::vector<std::string>{"1", "2"}));
    // The blank's code is 0x20, so the XOR becomes 0x75 and no longer fits the 55 sent, although
    // name and parameters come out as in the plain sentence.
    EXPECT_EQ(blanks.fired[0].checksum_computed, 0x55 ^ 0x20);
    EXPECT_FALSE(blanks.fired[0].checksum_ok());
}

TEST(Nmea_parser, calls_the_handler_of_the_name_and_lets_its_exceptions_pass)
{
    NMEAParser parser;
    int first = 0;
    int second = 0;
    parser.set_handler("GPXXX", [&](const NMEASentence&) { ++first; });
    // A second handler for the same name replaces the first, which is never called.
    parser.set_handler("GPXXX", [&](const NMEASentence&) { ++second; });
    parser.set_handler("GPBAD", [](const NMEASentence&) { throw std::runtime_error("bad"); });
    parser.parse_line("$GPXXX,1");
    // A name without a handler is no error.
    parser.parse_line("$GPYYY,1");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_THROW(parser.parse_line("$GPBAD,1"), std::runtime_error);
    // The exception of the handler before has left the parser usable.
    parser.parse_line("$GPXXX,2");
    EXPECT_EQ(second, 2);
}

TEST(Nmea_parser, events_keep_their_handlers_in_order_once_per_id)
{
    nmea::Event<int> event;
    std::vector<int> calls;
    const auto a = event.subscribe([&](int v) { calls.push_back(v); });
    const auto b = event.subscribe([&](int v) { calls.push_back(10 * v); });
    EXPECT_LT(a.id, b.id);
    // Subscribing a handler whose id is already there adds no second call: firing 2 gives 2 and
    // 20, not a third entry.
    event.subscribe(a);
    event.fire(2);
    EXPECT_EQ(calls, (std::vector<int>{2, 20}));
    // A disabled event swallows the call, so the list keeps its two entries.
    event.enabled = false;
    event.fire(3);
    EXPECT_EQ(calls.size(), 2u);
    // A handler built without a function throws when called.
    EXPECT_THROW(nmea::EventHandler<>()(), std::bad_function_call);
}

TEST(Nmea_parser, converts_numbers_and_names_the_character_left_over)
{
    // Empty text is 0 rather than an error, as NMEA fields are often left empty.
    EXPECT_EQ(nmea::parseInt("", 10), 0);
    EXPECT_EQ(nmea::parseDouble(""), 0.0);
    EXPECT_EQ(nmea::parseInt("-42", 10), -42);
    EXPECT_EQ(nmea::parseInt("1F", 16), 31);
    EXPECT_DOUBLE_EQ(nmea::parseDouble("545.4"), 545.4);
    // Returns an empty text when nothing is thrown, so a conversion that wrongly succeeds fails
    // the comparison.
    const auto message = [](auto convert)
    {
        try
        {
            convert();
        }
        catch (const nmea::NumberConversionError& e)
        {
            return std::string(e.what());
        }
        return std::string();
    };
    // The message names the first character left unread: base 10 takes "12" and stops at the '.'.
    EXPECT_EQ(message([] { nmea::parseInt("12.5", 10); }),
              "NumberConversionError: parseInt() error in argument \"12.5\", '.' is not a number.");
    EXPECT_EQ(message([] { nmea::parseDouble("1.5x"); }),
              "NumberConversionError: parseDouble() error in argument \"1.5x\", 'x' is not a number.");
}

TEST(Nmea_parser, turns_nmea_coordinates_into_degrees)
{
    // The two digits before the point belong to the minutes: 48 + 7.038 / 60.
    EXPECT_NEAR(nmea::degrees_from_nmea("4807.038", "N"), 48.1173, 1e-9);
    // West is negative: -(11 + 31 / 60).
    EXPECT_NEAR(nmea::degrees_from_nmea("01131.000", "W"), -11.516666666666667, 1e-9);
    EXPECT_NEAR(nmea::degrees_from_nmea("4916.45", "S"), -49.274166666666666, 1e-9);
    // Only the capitals S and W turn the sign; small letters leave the value positive.
    EXPECT_NEAR(nmea::degrees_from_nmea("4916.45", "s"), 49.274166666666666, 1e-9);
    EXPECT_NEAR(nmea::degrees_from_nmea("4916.45", "w"), 49.274166666666666, 1e-9);
    // An empty coordinate gives 0, so a caller that wants to keep an old position has to look at
    // the field first.
    EXPECT_EQ(nmea::degrees_from_nmea("", "S"), 0.0);
    EXPECT_THROW(nmea::degrees_from_nmea("48x", "N"), nmea::NumberConversionError);
}

} // namespace
