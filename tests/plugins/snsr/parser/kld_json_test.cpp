// The Keldo-Json sensor protocol against python3-protobuf's json_format.
#include "protocol/kldjson/kld_json.h"

#include "keldo/ext/jsn/protobuf_json.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/command_output.h"
#include "support/data/hex_text.h"
#include "support/service/python_schema_classes.h"
#include "support/temporary_folder.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace
{

using namespace keldo::test;
using keldo::cmp::plg::snsr::handler::Sensor;
using keldo::cmp::plg::snsr::handler::protocol::kldjson::Kld_json;

// Checks the Kld_json handler in both directions against a Python script run as a child process,
// which decides what is right in place of expected values written by hand. Requests are collected
// first, sent one per line in a single run, and their answers matched to the inputs by position,
// so order and count must be kept. For reading, the script's answer is a refusal or the serialized
// sensor in hex; for writing, the script judges the handler's own JSON. The other tests look at
// the log and at standard output when a chunk or a sensor is refused.
const std::string parse_warning = "Sensor Parser: Could not transform JSON to Protobuf.";
const std::string print_warning = "Sensor Parser: Could not transform Protobuf to JSON.";

const Python_schema_classes& shared_schema_classes()
{
    // Built on the first call and kept until the process ends, so the tests that ask the reference
    // share one set of classes.
    static const Python_schema_classes classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT,
                                               "keldo/pb/container/v1");
    return classes;
}

// The reference's answers to the requests, one each.
std::vector<std::string> ask_reference(const std::vector<std::string>& requests)
{
    const auto& classes = shared_schema_classes();
    // ASSERT_TRUE needs a function returning void, so classes that are not ready are recorded as a
    // failure here and the command still runs.
    EXPECT_TRUE(classes.ready());
    Temporary_folder folder;
    const auto input = folder.path() / "requests";
    {
        // The inner block ends the stream's life, which flushes and closes the file before the
        // command below reads it.
        std::ofstream out(input);
        // A line break separates requests, so none may contain a raw one; json_string sees to that
        // for the texts that span two lines.
        for (const auto& r : requests)
            out << r << "\n";
    }
    return command_output_lines(std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_SNSR_DIR +
                                "/sensor_json_reference.py " + classes.path().string() + " < " +
                                input.string());
}

// The text as a JSON string.
std::string json_string(const std::string& text)
{
    std::string quoted = "\"";
    // Unsigned matters: where char is signed, the UTF-8 bytes of "é" would be negative, fall below
    // 0x20 and be escaped as control characters. Here they pass unchanged.
    for (const unsigned char c : text)
    {
        // Adds the backslash alone; the character itself follows in the else branch below, so a
        // quote becomes \".
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            quoted += escaped;
        }
        else
            quoted += static_cast<char>(c);
    }
    return quoted + "\"";
}

Sensor sensor(const std::string& text)
{
    Sensor s;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &s)) << text;
    return s;
}

TEST(Kld_json, reads_what_json_format_reads_and_refuses_what_it_refuses)
{
    // No row says whether it should be read; the script's answer decides, so a new text needs no
    // expected value beside it.
    const std::vector<std::string> texts = {
        R"({"Name":"t","DoubleValue":[1.5]})",
        R"(  {"Name": "v", "Units": {"UnitValue": 2}, "Structure": "VECTOR", "Data": 3,
             "DoubleValue": [0.1, -2, 1e300], "Dimension": [3], "MetaDataDimension": [-1]} )",
        R"({"IntValue": [-2147483648, 2147483647], "LongValue": [-9223372036854775808],
            "UnsignedIntValue": [4294967295], "UnsignedLongValue": [9223372036854775807]})",
        R"({"StrValue": ["a", "é"], "MetaData": ["m"], "FloatValue": [0.25, 3]})",
        R"({})",
        R"({"Name":"t","Foo":1})",
        R"({"Name": 5})",
        R"({"IntValue": [1.5]})",
        R"({"DoubleValue": 1.5})",
        R"({"Structure": "SQUARE"})",
        R"([{"Name":"t"}])",
        R"({"Name":"t"} {"Name":"u"})",
        R"({"Name":"t")",
        R"("t")",
    };
    std::vector<std::string> requests;
    for (const auto& text : texts)
        requests.push_back("{\"parse\": " + json_string(text) + "}");
    const auto reference = ask_reference(requests);
    // Guards the indexing below: a script that stopped early would leave fewer answers than texts.
    ASSERT_EQ(reference.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        // A new log for each text, so a warning from an earlier text cannot satisfy or spoil the
        // checks of this one.
        Captured_log log;
        std::vector<Sensor> emitted;
        Kld_json handler([&](Sensor& s) { emitted.push_back(s); });
        testing::internal::CaptureStdout();
        handler.decode(texts[i].data(), texts[i].size());
        // Ends the capture before any check can leave the round, as gtest permits one capturer of
        // standard output at a time. The captured text is dropped; the flood test is the one that
        // judges it.
        testing::internal::GetCapturedStdout();
        if (reference[i] == "refused")
        {
            EXPECT_TRUE(emitted.empty()) << texts[i];
            EXPECT_TRUE(log.contains(parse_warning)) << texts[i];
            continue;
        }
        ASSERT_EQ(emitted.size(), 1u) << texts[i];
        EXPECT_FALSE(log.contains(parse_warning)) << texts[i];
        EXPECT_EQ(hex_text(emitted[0].SerializeAsString()), reference[i]) << texts[i];
    }
}

TEST(Kld_json, a_flood_of_refused_chunks_is_logged_in_counted_lines_and_never_printed)
{
    Captured_stdout out;
    Captured_log log;
    {
        // The handler's block closes before the log is read, so anything it logs while being
        // destroyed is counted as well.
        Kld_json handler([](Sensor&) { FAIL() << "a refused chunk gave a sensor"; });
        const std::string chunk = R"({"Name":"t","Foo":1})";
        for (int i = 0; i < 1000; ++i)
            handler.decode(chunk.data(), chunk.size());
    }
    EXPECT_EQ(out.take(), "");
    const auto messages = log.messages();
    // A thousand refusals must come down to two lines, the plain warning and one that holds the
    // number 1000. ASSERT protects the access to messages[1].
    ASSERT_EQ(messages.size(), 2u) << testing::PrintToString(messages);
    EXPECT_EQ(messages[0], parse_warning);
    EXPECT_NE(messages[1].find("1000"), std::string::npos) << messages[1];
}

TEST(Kld_json, writes_what_json_format_writes)
{
    // The values are picked for printing trouble: 0.1 as a float is not the same number as 0.1 as
    // a double, 18446744073709551615 does not fit a signed 64-bit integer, and the last sensor has
    // no field set.
    const std::vector<Sensor> sensors = {
        sensor(R"(Name: "temp" Units { UnitValue: Degree } Structure: SCALAR Data: DOUBLE DoubleValue: 21.5
                  Dimension: 1)"),
        sensor(R"(Name: "v" Structure: VECTOR Data: FLOAT FloatValue: 0.1 FloatValue: -3.25 FloatValue: 1e30
                  Dimension: 3 MetaData: "x" MetaDataDimension: 1)"),
        sensor(R"(IntValue: -5 LongValue: -9223372036854775808 LongValue: 9223372036854775807
                  UnsignedIntValue: 4294967295 UnsignedLongValue: 18446744073709551615 StrValue: "a\"b\\c")"),
        sensor(R"(DoubleValue: 0.1 DoubleValue: 1e-300 DoubleValue: -0.0 Data: UNSIGNED_LONG)"),
        Sensor(),
    };
    std::vector<std::string> requests;
    std::vector<std::string> texts;
    Kld_json handler([](Sensor&) {});
    for (const auto& s : sensors)
    {
        const auto bytes = handler.encode(s);
        texts.emplace_back(bytes.begin(), bytes.end());
        EXPECT_EQ(texts.back().find('\n'), std::string::npos);
        requests.push_back("{\"print\": \"" + hex_text(s.SerializeAsString()) +
                           "\", \"ours\": " + json_string(texts.back()) + "}");
    }
    // Five sensors need five answers of "same"; a missing answer fails the comparison as a
    // differing one does.
    EXPECT_EQ(ask_reference(requests), std::vector<std::string>(sensors.size(), "same"))
        << testing::PrintToString(texts);
}

TEST(Kld_json, a_sensor_that_json_cannot_hold_gives_nothing_and_a_warning)
{
    Kld_json handler([](Sensor&) {});
    // The octal escape \377 is the byte 0xFF, which does not occur in valid UTF-8, and JSON has no
    // number literal for NaN.
    for (const auto& text : {std::string(R"(StrValue: "\377")"), std::string("DoubleValue: nan")})
    {
        Captured_log log;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(handler.encode(sensor(text)).empty()) << text;
        // The warning is the one telling: the JSON writer prints nothing of its own.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << text;
        EXPECT_TRUE(log.contains(print_warning)) << text;
    }
}

} // namespace
