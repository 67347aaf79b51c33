// The trigger box's command frames and the rounding of its frame rate.
#include "trigger_box_frame_builder.h"

#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace
{

using namespace keldo::cmp::plg::control::triggerbox;

// Prints each byte as two upper-case digits with blanks between them. Without the cast to unsigned
// char a byte such as 0xE8 could be negative, widen to a negative int and print as FFFFFFE8, cut
// off by the small buffer.
std::string hex(const Trigger_box_frame_builder::Frame& frame)
{
    std::string text;
    char byte[4];
    for (const char c : frame)
    {
        std::snprintf(byte, sizeof(byte), "%02X", static_cast<unsigned char>(c));
        text += (text.empty() ? "" : " ") + std::string(byte);
    }
    return text;
}

TEST(Trigger_box_frames, carry_length_command_value_and_checksum)
{
    const Trigger_box_frame_builder frames;
    struct Case
    {
        Trigger_box_frame_builder::Frame frame;
        std::string expected;
    };
    // After 01 01 come length, command, value and checksum. The length counts itself and all that
    // follows; the checksum is the low byte of the sum from the length on: 04 + 01 + FF = 104
    // gives 04. Four-byte values go low byte first, so 1000 is E8 03 00 00. A frame rate is
    // limited to 0..255, while a count threshold keeps its low byte: 300 becomes 2C.
    const std::vector<Case> cases = {
        {frames.trigger_mode_frame(1), "01 01 04 03 01 08"},
        {frames.trigger_mode_frame(0), "01 01 04 03 00 07"},
        {frames.framerate_frame(25), "01 01 04 01 19 1E"},
        {frames.serial_output_frame(true), "01 01 04 02 01 07"},
        {frames.trigger_count_threshold_frame(1), "01 01 04 04 01 09"},
        {frames.trigger_count_threshold_frame(300), "01 01 04 04 2C 34"},
        {frames.trigger_count_threshold_frame(256), "01 01 04 04 00 08"},
        {frames.trigger_guard_frame(10), "01 01 07 09 0A 00 00 00 1A"},
        {frames.pulse_length_frame(4), "01 01 07 07 04 00 00 00 12"},
        {frames.pulse_length_frame(1000), "01 01 07 07 E8 03 00 00 F9"},
        {frames.pulse_length_frame(70000), "01 01 07 07 70 11 01 00 90"},
        {frames.heart_beat_frame(1), "01 01 04 0A 01 0F"},
        {frames.framerate_frame(framerate_to_integer(25.4)), "01 01 04 01 19 1E"},
        {frames.framerate_frame(framerate_to_integer(25.5)), "01 01 04 01 1A 1F"},
        {frames.framerate_frame(framerate_to_integer(-3)), "01 01 04 01 00 05"},
        {frames.framerate_frame(framerate_to_integer(1000)), "01 01 04 01 FF 04"},
        {frames.framerate_frame(framerate_to_integer(std::nullopt)), "01 01 04 01 01 06"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.frame), c.expected);
}

TEST(Trigger_box_frames, refuse_a_frame_rate_that_is_no_32_bit_whole_number)
{
    // Halves round away from zero. The two whole numbers below that are refused lie one step
    // outside the 32-bit range.
    EXPECT_EQ(framerate_to_integer(-2.5), -3);
    EXPECT_EQ(framerate_to_integer(2147483647.0), 2147483647);
    for (const double bad :
         {2147483648.0, -2147483649.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(framerate_to_integer(bad), keldo::Bad_cast_to) << bad;
}

} // namespace
