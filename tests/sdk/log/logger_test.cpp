/*
 * Checks the logging basics one by one: how severities become text and come back, how a record
 * header drops or carries a record, how a throttle folds repetitions, and how a severity is given
 * as a program option. Tests that log create a Captured_log first and read its messages
 * afterwards. The interval test passes its own times to the throttle, while the header test passes
 * none and uses an interval of an hour so that it cannot run out.
 */
#include "keldo/exception.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/log/severity_option.h"
#include "keldo/singleton_registry.h"
#include "support/captured_log.h"

#include <boost/program_options.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace
{

namespace po = boost::program_options;
namespace pt = boost::posix_time;
using keldo::log::Log_record_header;
using keldo::log::Severity;
using keldo::test::Captured_log;

TEST(Severity, streams_storage_texts_case_sensitively)
{
    std::ostringstream out;
    out << Severity::Debug << ' ' << Severity::Info << ' ' << Severity::Warning << ' ' << Severity::Error
        << ' ' << Severity::Fatal;
    EXPECT_EQ(out.str(), "Debug Info Warning Error Fatal");

    std::istringstream in(out.str());
    for (auto expected :
         {Severity::Debug, Severity::Info, Severity::Warning, Severity::Error, Severity::Fatal})
    {
        // Starts as Fatal so that a read that leaves the variable alone shows up for the four
        // severities before it.
        Severity read = Severity::Fatal;
        in >> read;
        EXPECT_EQ(read, expected);
    }

    // An unknown word, another letter case and a longer name are refused by throwing, so a caller
    // has to catch and not merely test the stream.
    for (const char* bad : {"Verbose", "info", "Information"})
    {
        std::istringstream word(bad);
        Severity read{};
        try
        {
            word >> read;
            ADD_FAILURE() << bad;
        }
        catch (const keldo::Bad_enum_storage_string& e)
        {
            EXPECT_EQ(e.what(), "keldo: Unable to convert '" + std::string(bad) + "' to enum value.");
        }
    }
}

TEST(Log_record_header, defaults_and_disabled_headers_drop_the_text)
{
    const Log_record_header header;
    EXPECT_TRUE(header.enabled);
    EXPECT_EQ(header.severity, 1);
    EXPECT_EQ(header.multiplicity, 1u);

    Captured_log log;
    Log_record_header off(Severity::Error);
    // The flag decides whether the text reaches the log, whatever the severity: of these two Error
    // records just the second is captured.
    off.enabled = false;
    keldo::log::log_message(off, "dropped");
    keldo::log::log_message(Severity::Error, "kept");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"kept"});
}

TEST(Log_exception, logs_exception_and_its_text)
{
    Captured_log log;
    keldo::log::log_exception(Severity::Error, std::runtime_error("x"));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Exception: x"});
    EXPECT_EQ(keldo::log::join_with_colon("Clock 'c1'", "started").text, "Clock 'c1': started");
}

TEST(Logger, is_one_registered_singleton)
{
    // Fetching the logger first makes sure its type is registered, so the call by hand below is
    // the second registration and must throw.
    auto logger = keldo::log::Logger::instance();
    EXPECT_EQ(keldo::log::Logger::instance(), logger);
    try
    {
        keldo::Singleton_registry::instance()->register_singleton(typeid(keldo::log::Logger));
        FAIL() << "a second logger was registered";
    }
    catch (const keldo::Singleton_registered_twice& e)
    {
        EXPECT_STREQ(e.what(), "keldo: Singleton 'keldo::log::Logger' registered twice.");
    }
}

TEST(Log_throttle, folds_occurrences_within_the_interval)
{
    keldo::log::Log_throttle throttle(pt::seconds(1));
    const pt::ptime start(boost::gregorian::date(2026, 1, 1), pt::seconds(0));
    std::uint32_t multiplicity = 0;
    EXPECT_TRUE(throttle.check(multiplicity, start));
    EXPECT_EQ(multiplicity, 1u);
    // At 10 to 90 ms the check refuses, and multiplicity tells how many have been held back so
    // far: 1, 2 and so on up to 9.
    for (int i = 1; i < 10; ++i)
    {
        EXPECT_FALSE(throttle.check(multiplicity, start + pt::milliseconds(10 * i)));
        EXPECT_EQ(multiplicity, static_cast<std::uint32_t>(i));
    }
    // Exactly one interval after the last pass is enough to pass again: the 9 held back and this
    // one give 10. The count then starts anew, so the refusal at 1500 ms reports 1.
    EXPECT_TRUE(throttle.check(multiplicity, start + pt::milliseconds(1000)));
    EXPECT_EQ(multiplicity, 10u);
    EXPECT_FALSE(throttle.check(multiplicity, start + pt::milliseconds(1500)));
    EXPECT_EQ(multiplicity, 1u);
}

TEST(Log_throttle, applied_to_a_header_logs_only_passing_occurrences)
{
    Captured_log log;
    keldo::log::Log_throttle throttle(pt::hours(1));
    for (int i = 0; i < 5; ++i)
    {
        // A fresh header per turn, since apply_log_throttle writes both the enabled flag and the
        // multiplicity into it.
        Log_record_header header(Severity::Warning);
        keldo::log::apply_log_throttle(header, throttle);
        EXPECT_EQ(header.enabled, i == 0);
        // Turn 0 passes with multiplicity 1; turns 1 to 4 are disabled and carry the number held
        // back so far, and log_message drops them.
        EXPECT_EQ(header.multiplicity, i == 0 ? 1u : static_cast<std::uint32_t>(i));
        keldo::log::log_message(header, "repeated");
    }
    EXPECT_EQ(log.messages(), std::vector<std::string>{"repeated"});
}

TEST(Severity_option, description_lists_every_severity)
{
    // The word before the tab is the one to type and the text after it is for reading, so Info is
    // the value and Information its label. Boost takes the tab as the column where wrapped lines
    // continue.
    EXPECT_EQ(keldo::log::severity_option_description("Log to stdout"),
              "Log to stdout:"
              "\n  Debug: \tDebug: Sporadic normal events."
              "\n  Info: \tInformation: Interesting events."
              "\n  Warning: \tWarning: Unusual events."
              "\n  Error: \tError: Error events."
              "\n  Fatal: \tFatal: Errors from which cannot be recovered.");
}

TEST(Severity_option, parses_storage_texts_only)
{
    po::options_description options;
    auto adder = options.add_options();
    keldo::log::add_severity_option(adder, "log-to-stdout", "Log to stdout");
    EXPECT_EQ(options.find("log-to-stdout", false).description(),
              keldo::log::severity_option_description("Log to stdout"));

    const auto parse = [&](const std::string& value)
    {
        // The array points into value, which outlives the parsing; parse_command_line skips the
        // first entry as the program's name.
        const char* argv[] = {"program", "--log-to-stdout", value.c_str()};
        po::variables_map map;
        // The value is read straight from the map, so storing suffices and notify is not called.
        po::store(po::parse_command_line(3, argv, options), map);
        return map["log-to-stdout"].as<Severity>();
    };
    EXPECT_EQ(parse("Warning"), Severity::Warning);
    EXPECT_EQ(parse("Fatal"), Severity::Fatal);
    for (const char* bad : {"Verbose", "info", ""})
    {
        try
        {
            parse(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        }
        catch (const keldo::Bad_enum_storage_string& e)
        {
            // The exception comes through Boost's option handling with its own type and text, not
            // wrapped in a Boost error.
            EXPECT_EQ(e.what(), "keldo: Unable to convert '" + std::string(bad) + "' to enum value.");
        }
    }
}

} // namespace
