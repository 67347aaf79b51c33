// The keyword text protocol of sensor readings, line by line.
#include "protocol/ascii/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using keldo::cmp::plg::snsr::handler::Sensor;
using keldo::cmp::plg::snsr::handler::protocol::ascii::Ascii;

// Feeds keyword text to the Ascii decoder and compares the sensors its callback receives, as
// protobuf debug strings, with a table of expected texts. Each table row gets a decoder of its
// own, so settings such as the name or data type carry over between the chunks of one row but not
// from row to row. A second test covers the handler's writing side and the bound on text that has
// no line end.
std::vector<std::string> decode(const std::vector<std::string>& chunks)
{
    std::vector<std::string> sensors;
    // The sensor is turned into text inside the callback, so the result does not depend on what
    // the decoder does with the object afterwards.
    Ascii ascii([&](Sensor& sensor) { sensors.push_back(sensor.ShortDebugString()); });
    // Each chunk is a call of its own, because the split is part of the test: "NAME sp", "lit
    // VALUE 2" and "\n" must give a single sensor named "split".
    for (const auto& chunk : chunks)
        ascii.decode(chunk.data(), chunk.size());
    return sensors;
}

// Builds the expected text of a one-value reading. The values argument is a whole field such as
// "DoubleValue: 21.5", since the field's name changes with the data type. Structure and Dimension
// are fixed, so rows with other shapes spell out their text.
std::string scalar(const std::string& name, const std::string& units, const std::string& data,
                   const std::string& values)
{
    return "Name: \"" + name + "\" Units { UnitValue: " + units + " } Structure: SCALAR Data: " + data + " " +
           values + " Dimension: 1";
}

TEST(Ascii, reads_keyword_lines_whose_settings_persist)
{
    // Several rows sit on the edge of a type's range. As INT, 2147483648 is one past the 32-bit
    // maximum and gives an empty sensor, while -2147483648 fits. As UINT, -1 wraps to 4294967295,
    // but as ULONG 4294967296 is refused and 4294967295 is the largest value taken.
    const struct
    {
        std::vector<std::string> chunks;
        // In the order of emission. An empty string stands for a sensor that was emitted with no
        // field set, not for a missing one, so the number of entries is checked too.
        std::vector<std::string> sensors;
    } cases[] = {
        {{"NAME temp DATATYPE DOUBLE UNITS DEGREES VALUE 21.5\nVALUE 22\n"},
         {scalar("temp", "Degree", "DOUBLE", "DoubleValue: 21.5"),
          scalar("temp", "Degree", "DOUBLE", "DoubleValue: 22")}},
        {{"STRUCTURE VECTOR DATATYPE FLOAT DIM_START 3 DIM_STOP VALUES 0.1 0.2 9.8\n"},
         {"Name: \"unknown\" Units { UnitValue: Unknown } Structure: VECTOR Data: FLOAT FloatValue: 0.1 "
          "FloatValue: 0.2 FloatValue: 9.8 Dimension: 3"}},
        // A 2 x 3 reading completed on a later line; the first emits an empty sensor.
        {{"DIM_START 2 3 DIM_STOP VALUES 1 2 3 4\n", "VALUES 5 6\n"},
         {"", "Name: \"unknown\" Units { UnitValue: Unknown } Structure: SCALAR Data: DOUBLE DoubleValue: 1 "
              "DoubleValue: 2 DoubleValue: 3 DoubleValue: 4 DoubleValue: 5 DoubleValue: 6 Dimension: 2 "
              "Dimension: 3"}},
        // Tokens that are no number, and one that takes the count past 2^31
        // (4294967295 is -1), leave the dimension list as it was.
        {{"DIM_START 2 x 4294967295 4294967296 3 DIM_STOP VALUES 1 2 3 4 5 6\n"},
         {"Name: \"unknown\" Units { UnitValue: Unknown } Structure: SCALAR Data: DOUBLE DoubleValue: 1 "
          "DoubleValue: 2 DoubleValue: 3 DoubleValue: 4 DoubleValue: 5 DoubleValue: 6 Dimension: 2 "
          "Dimension: 3"}},
        // A dimension that takes a reading beyond 2^20 values is refused too.
        {{"DIM_START 2 1048576 DIM_STOP VALUES 1 2\n"},
         {"Name: \"unknown\" Units { UnitValue: Unknown } Structure: SCALAR Data: DOUBLE DoubleValue: 1 "
          "DoubleValue: 2 Dimension: 2"}},
        {{"NAME x VALUE 1\r\n"}, {scalar("x", "Unknown", "DOUBLE", "DoubleValue: 1"), ""}},
        {{"NAME sp", "lit VALUE 2", "\n"}, {scalar("split", "Unknown", "DOUBLE", "DoubleValue: 2")}},
        {{"NAME\tt\x01VALUE 3 \n"}, {scalar("t", "Unknown", "DOUBLE", "DoubleValue: 3")}},
        // The empty last token is the value, which does not convert.
        {{"VALUE \nVALUE 4\n"}, {"", scalar("unknown", "Unknown", "DOUBLE", "DoubleValue: 4")}},
        {{"NAME a UNITS RADIANS VALUE 1 RESET\nVALUE 2\n"},
         {scalar("a", "Radian", "DOUBLE", "DoubleValue: 1"),
          scalar("unknown", "Unknown", "DOUBLE", "DoubleValue: 2")}},
        // What the line committed before RESET stays; the settings after it are the initial ones.
        {{"NAME a UNITS RADIANS VALUE 1 RESET VALUE 2\n"},
         {"Name: \"unknown\" Units { UnitValue: Unknown } Structure: SCALAR Data: DOUBLE DoubleValue: 1 "
          "DoubleValue: 2 Dimension: 1 Dimension: 1"}},
        {{"DATATYPE INT VALUE 2147483648\nVALUE -2147483648\nVALUE +7\n"},
         {"", scalar("unknown", "Unknown", "INTEGER", "IntValue: -2147483648"),
          scalar("unknown", "Unknown", "INTEGER", "IntValue: 7")}},
        {{"DATATYPE UINT VALUE -1\nDATATYPE ULONG VALUE 4294967296\nVALUE 4294967295\n"},
         {scalar("unknown", "Unknown", "UNSIGNED_INTEGER", "UnsignedIntValue: 4294967295"), "",
          scalar("unknown", "Unknown", "UNSIGNED_LONG", "UnsignedLongValue: 4294967295")}},
        {{"DATATYPE LONG VALUE -9223372036854775808\nVALUE 9223372036854775808\n"},
         {scalar("unknown", "Unknown", "LONG", "LongValue: -9223372036854775808"), ""}},
        {{"DATATYPE STRING VALUE NAME\nDATATYPE UNKOWN VALUE 5\n"},
         {scalar("unknown", "Unknown", "STRING", "StrValue: \"NAME\""),
          "Name: \"unknown\" Units { UnitValue: Unknown } Structure: SCALAR Data: UNKNOWN_DATATYPE "
          "Dimension: 1"}},
        {{"NAME UNITS VALUE 1\n"}, {scalar("UNITS", "Unknown", "DOUBLE", "DoubleValue: 1")}},
        {{"DIM_START 4 DIM_STOP VALUES 1e5 INF -infinity NaN\nVALUE 1e\nVALUE 0x10\nVALUE 1.5e+\n"},
         {"Name: \"unknown\" Units { UnitValue: Unknown } Structure: SCALAR Data: DOUBLE DoubleValue: 100000 "
          "DoubleValue: inf DoubleValue: -inf DoubleValue: nan Dimension: 4",
          "", "", ""}},
        {{"DATATYPE FLOAT VALUE 1e39\nVALUE -nan(x)\n"},
         {"", scalar("unknown", "Unknown", "FLOAT", "FloatValue: nan")}},
        {{"STRUCTURE COMPLEX UNITS NORMALIZED VALUE 1\n"},
         {"Name: \"unknown\" Units { UnitValue: Normalized } Structure: COMPLEX Data: DOUBLE DoubleValue: 1 "
          "Dimension: 1"}},
        // Unknown words change nothing; a line without values emits an empty sensor.
        {{"UNITS FEET STRUCTURE TENSOR DATATYPE QUAD FOO VALUE 1\nDIM_STOP VALUE\n\n"},
         {scalar("unknown", "Unknown", "DOUBLE", "DoubleValue: 1"), "", ""}},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the printed chunks tell which row
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.chunks), c.sensors) << testing::PrintToString(c.chunks);
}

TEST(Ascii, writes_nothing_and_keeps_an_unended_line_within_its_bound)
{
    std::size_t emitted = 0;
    Ascii ascii([&](Sensor&) { ++emitted; });
    Sensor sensor;
    // The name makes sure that the empty result comes from the handler and not from a sensor
    // without content.
    sensor.set_name("n");
    EXPECT_TRUE(ascii.encode(sensor).empty());

    // There is no line end in this text, so only the bound can cause an emission. 200 KiB is
    // 204800 bytes: three pieces of 65536 make 196608 and give the three sensors, and 8192 bytes
    // stay buffered.
    const std::string endless(200 * 1024, 'x');
    ascii.decode(endless.data(), endless.size());
    EXPECT_EQ(emitted, 3u) << "a 64 KiB line is parsed as it stands";
    // Strictly less: a full 64 KiB still waiting in the buffer would fail.
    EXPECT_LT(ascii.buffered(), 64u * 1024u);
}

} // namespace
