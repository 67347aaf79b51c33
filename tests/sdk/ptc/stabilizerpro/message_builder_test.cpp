// The gimbal and camera frames, byte for byte, with their wait flags.
#include "keldo/ptc/stabilizerpro/message_builder.h"

#include "support/data/hex_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

using namespace keldo::ptc::stabilizerpro;

std::string hex(const Frame& frame)
{
    return keldo::test::spaced_hex_text(frame);
}

TEST(Camera_control_message_builder, builds_the_seventeen_frames_with_their_wait_flags)
{
    const struct
    {
        std::int32_t command;
        const char* frame;
        std::int32_t fire_and_forget;
    } cases[] = {
        {0, "ff 01 00 40 00 00 41", 1},
        {1, "ff 01 00 20 00 00 21", 1},
        {2, "ff 01 00 00 00 00 01", 1},
        {3, "ff 01 01 00 00 00 02", 1},
        {4, "ff 01 00 80 00 00 81", 1},
        {5, "ff 01 00 00 00 00 01", 1},
        {6, "ff 01 00 07 00 65 6d", 0},
        {7, "ff 01 00 07 00 64 6c", 0},
        {8, "ff 01 00 07 00 67 6f", 0},
        {9, "ff 01 00 07 00 55 5d", 0},
        {10, "ff 01 00 07 00 55 5d", 1},
        {11, "81 09 04 47 ff", 0},
        {12, "81 01 04 01 03 ff", 1},
        {13, "81 01 04 01 02 ff", 1},
        {14, "81 01 04 51 02 ff", 1},
        {15, "3e 1f 06 25 01 1f 01 00 00 00 21", 1},
        {16, "3e 1f 06 25 01 1f 00 00 00 00 20", 1},
    };
    for (const auto& c : cases)
    {
        Camera_control_message_builder builder;
        builder.command = c.command;
        EXPECT_EQ(hex(builder.build()), c.frame) << c.command;
        EXPECT_EQ(builder.fire_and_forget(), c.fire_and_forget) << c.command;
    }
    for (const std::int32_t bad : {-1, 17})
    {
        Camera_control_message_builder builder;
        builder.command = bad;
        EXPECT_THROW(builder.build(), std::out_of_range);
        EXPECT_THROW(builder.fire_and_forget(), std::out_of_range);
    }
}

TEST(Long_command_builder, lays_out_modes_speeds_and_the_checksum)
{
    Long_command_builder fresh;
    EXPECT_EQ(hex(fresh.build()), "ff 01 0f 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(fresh.fire_and_forget(), 1);

    Long_command_builder moving;
    for (const auto axis :
         {Long_command_builder::roll, Long_command_builder::pitch, Long_command_builder::yaw})
        moving.set_mode(axis, Long_command_builder::speed_mode);
    moving.set_speed(Long_command_builder::yaw, 245);
    EXPECT_EQ(hex(moving.build()), "ff 01 0f 10 01 01 01 00 00 00 00 00 00 00 00 f5 00 00 00 f8");

    Long_command_builder rolling;
    rolling.set_mode(Long_command_builder::roll, Long_command_builder::speed_mode);
    rolling.set_speed(Long_command_builder::roll, -60);
    rolling.set_mode(Long_command_builder::pitch, Long_command_builder::speed_mode);
    rolling.set_speed(Long_command_builder::pitch, 300);
    // -60 is C4 FF; 300 is 2C 01; the sum of bytes 4 to 18 wraps at 256.
    EXPECT_EQ(hex(rolling.build()), "ff 01 0f 10 01 01 00 c4 ff 00 00 2c 01 00 00 00 00 00 00 f2");
}

TEST(Get_angles_builder, asks_for_the_angles_and_waits_for_the_reply)
{
    Get_angles_builder builder;
    EXPECT_EQ(hex(builder.build()), "3e 3d 00 3d 00");
    EXPECT_EQ(builder.fire_and_forget(), 0);
    EXPECT_FALSE(builder.ends_movement());
}

} // namespace
