// The shared handler rules and the Pelco-D and HP ETVC protocols, byte for
// byte in both directions.
#include "ptz_test_support.h"

#include "protocol/hpetvc/hpetvc.h"
#include "protocol/pelcod/pelco_d.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using namespace keldo::test;
using keldo::cmp::plg::ptz::handler::device_address;
using keldo::cmp::plg::ptz::handler::has_normalized_direction;
using keldo::cmp::plg::ptz::handler::normalized_magnitude;
using keldo::cmp::plg::ptz::handler::points_down_or_right;
using keldo::cmp::plg::ptz::handler::protocol::hpetvc::hpetvc;
using keldo::cmp::plg::ptz::handler::protocol::pelcod::Pelco_d;

// Both fragments end in a space so that the next field can be appended directly.
const std::string normalized = "Units { UnitValue: Normalized } ";
const std::string degrees = "Units { UnitValue: Degree } ";

// The id is read as a floating-point number and cut down, so "7.9" gives 7 and "1e2" gives 100.
// The limit applies before the cut: 254.5 is accepted as 254, while 255 is refused. Negative, NaN,
// non-numeric, empty or missing ids, and one with a leading space, give 0, so a result of 0 does
// not tell a real address from a refused one.
TEST(Ptz_handler, device_address_reads_the_id_as_a_number_below_255)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"Id: \"7\"", 7},  {"Id: \"7.9\"", 7}, {"Id: \"254.5\"", 254}, {"Id: \"255\"", 0},
        {"Id: \"-1\"", 0}, {"Id: \"abc\"", 0}, {"Id: \"\"", 0},        {"", 0},
        {"Id: \" 7\"", 0}, {"Id: \"nan\"", 0}, {"Id: \"1e2\"", 100},
    };
    for (const auto& [text, address] : cases)
        EXPECT_EQ(device_address(ptz(text)), address) << text;
}

TEST(Ptz_handler, normalized_direction_of_pitch_and_yaw)
{
    // The deduced return type is a value, so the orientation is copied out and does not depend on
    // the message built inside the lambda.
    const auto pitch = [](const std::string& rest)
    { return ptz("Orientation { MyOrientation: PITCH " + rest + "}").orientation(0); };
    EXPECT_TRUE(has_normalized_direction(pitch(normalized + "Quantity: 0.5")));
    // The middle itself counts as down or right, but with magnitude 0, so no motion follows from
    // it.
    EXPECT_TRUE(points_down_or_right(pitch(normalized + "Quantity: 0.5")));
    EXPECT_DOUBLE_EQ(normalized_magnitude(0.5), 0.0);
    EXPECT_FALSE(points_down_or_right(pitch(normalized + "Quantity: 0.2")));
    // The magnitude is the distance from the middle, doubled: |0.2 - 0.5| * 2 = 0.6. Both ends of
    // the range, 0 and 1, therefore give full speed.
    EXPECT_DOUBLE_EQ(normalized_magnitude(0.2), 0.6);
    EXPECT_DOUBLE_EQ(normalized_magnitude(1.0), 1.0);
    EXPECT_DOUBLE_EQ(normalized_magnitude(0.0), 1.0);
    EXPECT_FALSE(has_normalized_direction(pitch(degrees + "Quantity: 0.2")));
    // Without a Quantity there is no side of the middle to choose, so the orientation has no
    // normalized direction even though its unit fits.
    EXPECT_FALSE(has_normalized_direction(pitch(normalized)));
    // LEFT already names its direction; only PITCH and YAW take one from the quantity.
    EXPECT_FALSE(has_normalized_direction(
        ptz("Orientation { MyOrientation: LEFT " + normalized + "Quantity: 0.2 }").orientation(0)));
}

// A frame is 0xFF, the address, two command bytes, pan speed, tilt speed and a checksum, the sum
// of the five bytes before it modulo 256. LEFT at 0.5 gives 0.5 * 63 = 31.5, cut to 0x1f, and 01 +
// 00 + 04 + 1f + 00 = 24.
TEST(Pelco_d, writes_frames)
{
    struct Case
    {
        std::string command;
        // Passed to the handler's constructor. When set, a zoom or focus command is preceded by a
        // frame setting its speed (0x25 or 0x27); otherwise the motion frame goes alone and the
        // lens Quantity has no effect on the bytes.
        bool extended;
        std::string frames;
    };
    // Several motions share one frame by combining their bits: UP 0x08 and RIGHT 0x02 give 0x0a,
    // with the tilt speed from UP and the pan speed from RIGHT. Stop sends the motionless frame
    // twice, while an empty command sends it once, with address 0. A normalized PITCH of 0 becomes
    // UP at full speed, 0x3f.
    const std::vector<Case> cases = {
        {"Id: \"1\" Orientation { MyOrientation: LEFT Quantity: 0.5 }", false, "ff 01 00 04 1f 00 24"},
        {"Id: \"1\" Stop: true", false, "ff 01 00 00 00 00 01 ff 01 00 00 00 00 01"},
        {"Id: \"1\" Lens { Action: ZOOM_TELE Quantity: 1 }", true,
         "ff 01 00 25 00 03 29 ff 01 00 20 00 00 21"},
        {"Id: \"1\" Lens { Action: ZOOM_TELE Quantity: 1 }", false, "ff 01 00 20 00 00 21"},
        {"Id: \"1\" Lens { Action: FOCUS_NEAR Quantity: 1 }", true,
         "ff 01 00 27 00 03 2b ff 01 01 00 00 00 02"},
        {"Id: \"1\" Orientation { MyOrientation: YAW " + normalized + "Quantity: 0.25 }", false,
         "ff 01 00 04 1f 00 24"},
        {"Id: \"1\" Orientation { MyOrientation: YAW " + normalized + "Quantity: 1 }", false,
         "ff 01 00 02 3f 00 42"},
        {"Id: \"1\" Orientation { MyOrientation: PITCH " + normalized + "Quantity: 0 }", false,
         "ff 01 00 08 00 3f 48"},
        {"", false, "ff 00 00 00 00 00 00"},
        {"Id: \"1\" Orientation { MyOrientation: UP Quantity: 1 } Orientation { MyOrientation: RIGHT "
         "Quantity: 0.5 }",
         false, "ff 01 00 0a 1f 3f 69"},
        {"Id: \"1\" Lens { Action: IRIS_OPEN } Lens { Action: FOCUS_FAR } Lens { Action: ZOOM_WIDE }", false,
         "ff 01 02 c0 00 00 c3"},
        // Speeds are clamped, never wrapped into other byte values.
        {"Id: \"1\" Orientation { MyOrientation: LEFT Quantity: 5 }", false, "ff 01 00 04 3f 00 44"},
        {"Id: \"1\" Orientation { MyOrientation: DOWN Quantity: -2 }", false, "ff 01 00 10 00 00 11"},
        {"Id: \"1\" Orientation { MyOrientation: DOWN Quantity: nan }", false, "ff 01 00 10 00 00 11"},
        // A zero LEFT is passed over for the pan speed; the next entry gives it.
        {"Id: \"1\" Orientation { MyOrientation: LEFT Quantity: 0 } Orientation { MyOrientation: RIGHT "
         "Quantity: 1 }",
         false, "ff 01 00 06 3f 00 46"},
        // Presets, buttons and ROLL are not written.
        {"Id: \"1\" Preset { Value: 3 } ButtonIdPressed: \"b\" Orientation { MyOrientation: ROLL Quantity: 3 "
         "}",
         false, "ff 01 00 00 00 00 01"},
    };
    for (const auto& c : cases)
    {
        Emitted emitted;
        Pelco_d handler(emitted.callback(), c.extended);
        EXPECT_EQ(handler.encode(ptz(c.command)), chars(c.frames))
            << c.command << (c.extended ? " (extended)" : "");
    }
}

// The inverse of the writing test, though not a full mirror: speeds come back as normalized
// relative quantities, and a frame with command byte 0x07 becomes a button press, which the writer
// never produces.
TEST(Pelco_d, reads_frames)
{
    // A frame carries no speed for the lens, so each lens action is read with Quantity 1.
    const std::string lens_one = "Quantity: 1 " + normalized + "Offset: RELATIVE_OFFSET";
    struct Case
    {
        std::string bytes;
        // An empty list means the frame was discarded and nothing emitted; an empty string means a
        // command was emitted without fields.
        std::vector<std::string> commands;
    };
    // A speed byte is divided by 63 and limited to 1: 0x15 is 21 and gives 0.333, 0x3f gives 1,
    // and so does 0xff. The checksum wraps at a byte, as in 01 + 02 + ff = 0x102, sent as 02. One
    // frame may hold opposing or combined lens bits; each set bit yields its own Lens entry, in
    // the fixed order shown.
    const std::vector<Case> cases = {
        {"ff 01 00 04 3f 00 44",
         {"Orientation { MyOrientation: LEFT Quantity: 1 " + normalized + "Offset: RELATIVE_OFFSET }"}},
        {"ff 01 00 02 ff 00 02",
         {"Orientation { MyOrientation: RIGHT Quantity: 1 " + normalized + "Offset: RELATIVE_OFFSET }"}},
        {"ff 01 00 10 00 15 26",
         {"Orientation { MyOrientation: DOWN Quantity: 0.33333333333333331 " + normalized +
          "Offset: RELATIVE_OFFSET }"}},
        {"ff 01 00 07 00 05 0d", {"ButtonIdPressed: \"Button_5\""}},
        {"ff 01 00 00 00 00 01", {"Stop: true"}},
        {"ff 01 00 04 3f 00 45", {}},   // wrong checksum
        {"ff 01 00 25 00 03 29", {""}}, // set zoom speed: an extended command without effect
        {"ff 01 00 27 00 02 2a", {"ButtonIdPressed: \"Button_2\""}},
        {"ff 01 00 55 00 00 56", {}}, // bit 0x01 outside the extended pattern
        {"ff 01 06 a0 00 00 a7",
         {"Lens { Action: IRIS_CLOSE " + lens_one + " } Lens { Action: IRIS_OPEN " + lens_one +
          " } Lens { Action: FOCUS_FAR " + lens_one + " } Lens { Action: ZOOM_TELE " + lens_one + " }"}},
        // Bytes before the first 0xFF go; two frames in one chunk are both read.
        {"00 12 ff 01 00 00 00 00 01 ff 01 00 07 00 05 0d", {"Stop: true", "ButtonIdPressed: \"Button_5\""}},
        // The address byte is not looked at.
        {"ff 09 00 00 00 00 09", {"Stop: true"}},
    };
    for (const auto& c : cases)
    {
        Emitted emitted;
        // Built without the extended flag, yet the set-zoom-speed frame 0x25 is still recognized,
        // so the flag does not govern reading in these cases.
        Pelco_d handler(emitted.callback(), false);
        const auto bytes = chars(c.bytes);
        handler.decode(bytes.data(), bytes.size());
        EXPECT_EQ(emitted.commands, texts(c.commands)) << c.bytes;
    }
}

// The decoder must keep a partial frame between calls and emit once the seventh byte is in: 2 + 2
// + 3. Both settings of the extended flag are tried, as the buffering may not depend on it.
TEST(Pelco_d, a_frame_in_chunks_of_two_two_and_three_is_read_once_with_the_last)
{
    for (const bool extended : {false, true})
    {
        Emitted emitted;
        Pelco_d handler(emitted.callback(), extended);
        const auto frame = chars("ff 01 00 04 3f 00 44");
        handler.decode(frame.data(), 2);
        handler.decode(frame.data() + 2, 2);
        EXPECT_TRUE(emitted.commands.empty());
        handler.decode(frame.data() + 4, 3);
        EXPECT_EQ(emitted.commands.size(), 1u);
    }
}

// The last two data bytes form one 16-bit number, high byte first. For 0x59 (YAW) and 0x5b (PITCH)
// it is in hundredths of a degree: 0x4650 is 18000, so 180 degrees, and 0x0bb8 is 3000, so 30. For
// 0x5d it is a zoom position looked up in a table: 0x4000 gives 2.85 degrees.
TEST(Hpetvc, reads_positions_and_zoom_angles)
{
    const std::string absolute_degrees = degrees + "Offset: ABSOLUTE_OFFSET";
    struct Case
    {
        // Each frame is passed in its own decode() call, and the handler keeps what it has
        // gathered between them.
        std::vector<std::string> frames;
        std::vector<std::string> commands;
    };
    // A YAW frame alone emits nothing; it is held until a PITCH or zoom frame completes the
    // report, and two YAW frames in a row are both kept, in order. A zoom position missing from
    // the table, such as 100, still emits a command, but an empty one. With a non-zero first
    // command byte the YAW frame is not taken as a position, and the PITCH after it then reports
    // nothing. Angles are not folded into a circle: 0xffff gives 655.35.
    const std::vector<Case> cases = {
        {{"ff 01 00 59 46 50 f0"}, {}},
        {{"ff 01 00 59 46 50 f0", "ff 01 00 5b 0b b8 1f"},
         {"Orientation { MyOrientation: YAW Quantity: 180 " + absolute_degrees +
          " } Orientation { MyOrientation: PITCH Quantity: 30 " + absolute_degrees + " }"}},
        {{"ff 01 00 59 46 50 f0", "ff 01 00 59 00 64 be", "ff 01 00 5b 0b b8 1f"},
         {"Orientation { MyOrientation: YAW Quantity: 180 " + absolute_degrees +
          " } Orientation { MyOrientation: YAW Quantity: 1 " + absolute_degrees +
          " } Orientation { MyOrientation: PITCH Quantity: 30 " + absolute_degrees + " }"}},
        {{"ff 01 00 5d 40 00 9e"}, {"Lens { Action: ZOOM Quantity: 2.85 " + absolute_degrees + " }"}},
        {{"ff 01 00 5d 1a 99 11"}, {"Lens { Action: ZOOM Quantity: 14.39 " + absolute_degrees + " }"}},
        {{"ff 01 00 5d 00 64 c2"}, {""}},
        {{"ff 01 01 59 46 50 f1", "ff 01 00 5b 0b b8 1f"}, {}},
        {{"ff 01 00 59 ff ff 58", "ff 01 00 5b 00 00 5c"},
         {"Orientation { MyOrientation: YAW Quantity: 655.35 " + absolute_degrees +
          " } Orientation { MyOrientation: PITCH Quantity: 0 " + absolute_degrees + " }"}},
        // After a report the next frame starts a new command.
        {{"ff 01 00 5d 40 00 9e", "ff 01 00 59 46 50 f0", "ff 01 00 5d 00 00 5e"},
         {"Lens { Action: ZOOM Quantity: 2.85 " + absolute_degrees + " }",
          "Orientation { MyOrientation: YAW Quantity: 180 " + absolute_degrees +
              " } Lens { Action: ZOOM Quantity: 58.76 " + absolute_degrees + " }"}},
    };
    for (const auto& c : cases)
    {
        Emitted emitted;
        hpetvc handler(emitted.callback());
        for (const auto& f : c.frames)
        {
            const auto bytes = chars(f);
            handler.decode(bytes.data(), bytes.size());
        }
        EXPECT_EQ(emitted.commands, texts(c.commands)) << c.frames.front();
    }
    // Pins the number of entries in the zoom table, so that a lost or added one is noticed.
    EXPECT_EQ(hpetvc::zoom_table().size(), 61u);
}

// Only the log is limited to changes; the command is emitted for each frame, repeated or unknown,
// hence three commands at the end.
TEST(Hpetvc, prints_a_zoom_position_once_until_it_changes)
{
    Emitted emitted;
    hpetvc handler(emitted.callback());
    // Position 0x4000 is in the zoom table and 0x0064 is not, so the two frames cover both forms
    // of the log line.
    const auto known = chars("ff 01 00 5d 40 00 9e");
    const auto unknown = chars("ff 01 00 5d 00 64 c2");
    keldo::test::Captured_log log;
    // The expected text holds a backslash and an n, not real line breaks, and lists the frame
    // first in decimal and then in hex.
    handler.decode(known.data(), known.size());
    // One record: the frame's lines stay inside it.
    EXPECT_EQ(log.take("Zoom value "), "found: [16384] [2.85]\\n255 1 0 93 64 0 158 \\nff 1 0 5d 40 0 9e \n");
    handler.decode(known.data(), known.size());
    EXPECT_EQ(log.take("Zoom value "), "");
    handler.decode(unknown.data(), unknown.size());
    // rfind with position 0 tests for a prefix, so the frame dump behind it is left unchecked. The
    // second pair of brackets is empty because there is no angle to show.
    EXPECT_EQ(log.take("Zoom value ").rfind("NOT found: [100] []\\n", 0), 0u);
    EXPECT_EQ(emitted.commands.size(), 3u);
}

// A head whose zoom goes to and fro tells a few of its positions, then counts.
TEST(Hpetvc, a_zoom_that_keeps_changing_is_told_a_few_times_then_counted)
{
    Emitted emitted;
    hpetvc handler(emitted.callback());
    const auto known = chars("ff 01 00 5d 40 00 9e");
    const auto unknown = chars("ff 01 00 5d 00 64 c2");
    keldo::test::Captured_log log;
    // Each frame differs in position from the one before, so the rule against repeats never
    // applies and only a limit on the number of lines can keep the log short. All 400 commands
    // must still be emitted.
    for (int i = 0; i < 200; ++i)
    {
        handler.decode(known.data(), known.size());
        handler.decode(unknown.data(), unknown.size());
    }
    EXPECT_EQ(emitted.commands.size(), 400u);
    const auto told = log.take("Zoom value ");
    // Counts line ends as records, which works because a record keeps its own line breaks escaped.
    EXPECT_LE(std::count(told.begin(), told.end(), '\n'), 10) << told;
}

// Only reading differs from Pelco-D here. The bytes equal those of Pelco_d without the extended
// flag: no zoom speed frame comes first, although a Quantity is given.
TEST(Hpetvc, writes_standard_pelco_d)
{
    Emitted emitted;
    hpetvc handler(emitted.callback());
    EXPECT_EQ(handler.encode(ptz("Id: \"1\" Lens { Action: ZOOM_TELE Quantity: 1 }")),
              chars("ff 01 00 20 00 00 21"));
}

} // namespace
