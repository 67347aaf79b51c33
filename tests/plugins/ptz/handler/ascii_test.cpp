// The ASCII PTZ protocol: lines read into commands and commands written as
// lines, with the differences between the two directions.
#include "ptz_test_support.h"

#include "protocol/ascii/ascii.h"

#include "support/captured_log.h"
#include "support/log_lines.h"
#include <gtest/gtest.h>

namespace
{

using namespace keldo::test;
using keldo::cmp::plg::ptz::handler::protocol::ascii::Ascii;

// The tail expected after a Quantity when the line sets no OFFSET: the unit in force and a
// relative offset.
std::string relative(const std::string& unit)
{
    return "Units { UnitValue: " + unit + " } Offset: RELATIVE_OFFSET";
}

// A handler is made for each case, so a unit set by one case does not reach the next. Within a
// case it does: UNITS DEGREES on its own line still applies to the YAW and PITCH lines after it.
TEST(Ascii, reads_one_command_per_line)
{
    struct Case
    {
        std::string text;
        // One entry per command emitted. An empty string is a command without fields, as a blank
        // or unreadable line gives; an empty list means nothing was emitted.
        std::vector<std::string> commands;
    };
    const std::string unknown = relative("Unknown");
    // Both \n and \r end a line, so "LEFT 5\n\r" gives a command and then an empty one. The word
    // after LEFT is taken as its number, so "LEFT RIGHT 5" yields nothing. BUTTON followed by a
    // space has an empty id, without the space none. A preset must be a whole number. The literal
    // after \xb0 is split because the hex escape would otherwise swallow the 2; that byte
    // separates words as a tab does.
    const std::vector<Case> cases = {
        {"LEFT 0.5\n", {"Orientation { MyOrientation: LEFT Quantity: 0.5 " + unknown + " }"}},
        {"LEFT 5\n\r", {"Orientation { MyOrientation: LEFT Quantity: 5 " + unknown + " }", ""}},
        {"  LEFT   5  \n", {"Orientation { MyOrientation: LEFT Quantity: 5 " + unknown + " }"}},
        {"UNITS DEGREES\nYAW 90\nPITCH 5\n",
         {"", "Orientation { MyOrientation: YAW Quantity: 90 " + relative("Degree") + " }",
          "Orientation { MyOrientation: PITCH Quantity: 5 " + relative("Degree") + " }"}},
        {"OFFSET ABSOLUTE_OFFSET UNITS RADIANS ROLL -1.5e1\n",
         {"Orientation { MyOrientation: ROLL Quantity: -15 Units { UnitValue: Radian } Offset: "
          "ABSOLUTE_OFFSET }"}},
        {"LEFT\nLEFT abc\n", {"", ""}},
        {"LEFT RIGHT 5\n", {""}},
        {"BUTTON \n", {"ButtonIdPressed: \"\""}},
        {"BUTTON\n", {""}},
        {"BUTTON b1 STOP\n", {"Stop: true ButtonIdPressed: \"b1\""}},
        {"PAN 10\nFOCUS 3\nTILT x\n", {"", "", ""}},
        {"PRESET 3\nPRESET 3.5\n", {"Preset { Value: 3 }", ""}},
        {"ZOOM_TELE 1 FOCUS_NEAR 0.5 ZOOM 2\n",
         {"Lens { Action: ZOOM_TELE Quantity: 1 " + unknown + " } Lens { Action: FOCUS_NEAR Quantity: 0.5 " +
          unknown + " } Lens { Action: ZOOM Quantity: 2 " + unknown + " }"}},
        {"UP\t1\n", {"Orientation { MyOrientation: UP Quantity: 1 " + unknown + " }"}},
        {"UP\xb0"
         "2\n",
         {"Orientation { MyOrientation: UP Quantity: 2 " + unknown + " }"}},
        {"DOWN inf\n", {"Orientation { MyOrientation: DOWN Quantity: inf " + unknown + " }"}},
        {"DOWN 1e\n", {""}},
        {"\n\r", {"", ""}},
        {"NOTHING HERE\n", {""}},
        {"LEFT 1", {}},
    };
    for (const auto& c : cases)
    {
        Emitted emitted;
        Ascii handler(emitted.callback());
        // Catches the lines printed for bad numbers, so they stay out of the test output.
        keldo::test::Captured_log stdout_log_1;
        handler.decode(c.text.data(), c.text.size());
        stdout_log_1.take("");
        EXPECT_EQ(emitted.commands, texts(c.commands)) << c.text;
    }
}

// Bytes of an unfinished line are kept between calls: "LE" and "FT 2" emit nothing until the line
// end arrives, then form a single command.
TEST(Ascii, a_line_split_over_chunks_and_the_preset_failure_line)
{
    Emitted emitted;
    Ascii handler(emitted.callback());
    handler.decode("LE", 2);
    handler.decode("FT 2", 4);
    EXPECT_TRUE(emitted.commands.empty());
    handler.decode("\n", 1);
    EXPECT_EQ(emitted.commands.size(), 1u);
    keldo::test::Captured_log stdout_log_2;
    handler.decode("PRESET x\n", 9);
    // The whole captured text is compared, so one bad preset must print exactly one line.
    EXPECT_EQ(stdout_log_2.take(""), "Failed to parse number\n");
}

// A peer's datagrams full of bad numbers, 40,000 of them: a few lines, the
// last with the count.
TEST(Ascii, a_flood_of_bad_numbers_is_told_in_a_few_lines_with_its_count)
{
    keldo::test::Captured_log log;
    Emitted emitted;
    {
        // The inner block destroys the handler before the log is read, so anything it prints on
        // destruction is captured too.
        Ascii handler(emitted.callback());
        std::string datagram;
        // 200 bad presets share one line, and the datagram is sent 200 times: 40,000 failures but
        // only 200 lines, hence 200 commands below.
        for (int i = 0; i < 200; ++i)
            datagram += "PRESET x ";
        datagram += "\n";
        for (int i = 0; i < 200; ++i)
            handler.decode(datagram.data(), datagram.size());
    }
    EXPECT_EQ(emitted.commands.size(), 200u);
    std::string output;
    for (const auto& line : log.lines())
        output += line + "\n";
    // The helper returns a description of what is wrong with the output; an empty string means the
    // report is as expected.
    EXPECT_EQ(keldo::test::flood_report_problem(output, "Failed to parse number"), "");
}

TEST(Ascii, a_line_without_end_is_read_at_64_kib)
{
    Emitted emitted;
    Ascii handler(emitted.callback());
    // "LEFT 3" is 6 bytes and the filler 65,529, so the R of RIGHT is byte 65,536 and the limit
    // falls inside that word. The first command comes from the limit, the second from the line
    // end; the content of the second is not checked.
    const std::string filler(64 * 1024 - 7, ' ');
    const std::string text = "LEFT 3" + filler + "RIGHT 4\n";
    handler.decode(text.data(), text.size());
    ASSERT_EQ(emitted.commands.size(), 2u);
    EXPECT_EQ(emitted.commands[0],
              text_of(ptz("Orientation { MyOrientation: LEFT Quantity: 3 " + relative("Unknown") + " }")));
}

// Writing is not the mirror of reading: units appear without the word UNITS, and each line ends in
// \n\r, which the reader would take as a line and an empty one.
TEST(Ascii, writes_lines)
{
    struct Case
    {
        std::string command;
        std::string text;
    };
    // A normalized YAW or PITCH is turned into a direction around the middle, 0.5: YAW 0.25 lies
    // below it, so LEFT with |0.25 - 0.5| * 2 = 0.5, and PITCH 1 becomes DOWN 1. In degrees YAW
    // stays YAW. A RIGHT without Quantity leaves an empty line, ROLL leaves just its unit, and Id
    // or Preset alone write nothing. Large numbers take the short form, 2e+06.
    const std::vector<Case> cases = {
        {"Stop: true", "STOP\n\r"},
        {"Orientation { MyOrientation: YAW Quantity: 0.25 Units { UnitValue: Normalized } }",
         " NORMALIZED LEFT 0.5\n\r"},
        {"Orientation { MyOrientation: YAW Quantity: 30 Units { UnitValue: Degree } }",
         " DEGREES YAW 30\n\r"},
        {"Orientation { MyOrientation: PITCH Quantity: 1 Units { UnitValue: Normalized } }",
         " NORMALIZED DOWN 1\n\r"},
        {"Orientation { MyOrientation: PITCH Quantity: 2000000 }", " PITCH 2e+06\n\r"},
        {"Orientation { MyOrientation: LEFT Quantity: 5 } Orientation { MyOrientation: RIGHT }",
         " LEFT 5\n\r\n\r"},
        {"Orientation { MyOrientation: ROLL Quantity: 3 Units { UnitValue: Degree } }", " DEGREES\n\r"},
        {"Orientation { MyOrientation: UP Quantity: 1 Units { } }", " UNITS UNKNOWN_UNITS UP 1\n\r"},
        {"Orientation { MyOrientation: DOWN Quantity: 1 Units { UnitValue: Celcius } }", " DOWN 1\n\r"},
        {"Lens { Id: \"L1\" Action: ZOOM Quantity: 3 Units { UnitValue: Degree } }",
         "LENS-ID L1  DEGREES ZOOM 3\n\r"},
        {"Lens { Action: IRIS_OPEN }", " IRIS_OPEN\n\r"},
        {"ButtonIdPressed: \"a\" ButtonIdPressed: \"b\"", "BUTTON a\n\rBUTTON b\n\r"},
        {"Id: \"4\" Preset { Value: 2 }", ""},
    };
    for (const auto& c : cases)
    {
        Emitted emitted;
        Ascii handler(emitted.callback());
        // The comparison is exact, so leading and double spaces in the expected text matter.
        EXPECT_EQ(handler.encode(ptz(c.command)), text_bytes(c.text)) << c.command;
    }
}

} // namespace
