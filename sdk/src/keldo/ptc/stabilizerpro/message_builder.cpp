#include "keldo/ptc/stabilizerpro/message_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace keldo::ptc::stabilizerpro
{

namespace
{

struct Camera_frame
{
    Frame bytes;
    std::int32_t fire_and_forget;
};

// Ids 0 to 10 are Pelco-D frames (address 1), 11 to 14 VISCA (camera 1), 15
// and 16 gimbal bus frames of command 0x1F. 9 and 10 differ only in their
// wait flag.
const std::array<Camera_frame, Camera_control_message_builder::command_count>& camera_frames()
{
    static const std::array<Camera_frame, Camera_control_message_builder::command_count> frames{{
        {{0xFF, 0x01, 0x00, 0x40, 0x00, 0x00, 0x41}, 1}, // zoom wide
        {{0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}, 1}, // zoom tele
        {{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, 1}, // stop (zoom)
        {{0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}, 1}, // focus near
        {{0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}, 1}, // focus far
        {{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, 1}, // stop (focus)
        {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x65, 0x6D}, 0}, // go to preset 101
        {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x64, 0x6C}, 0}, // go to preset 100
        {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x67, 0x6F}, 0}, // go to preset 103
        {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x55, 0x5D}, 0}, // go to preset 85
        {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x55, 0x5D}, 1}, // go to preset 85
        {{0x81, 0x09, 0x04, 0x47, 0xFF}, 0},             // zoom position inquiry
        {{0x81, 0x01, 0x04, 0x01, 0x03, 0xFF}, 1},
        {{0x81, 0x01, 0x04, 0x01, 0x02, 0xFF}, 1},
        {{0x81, 0x01, 0x04, 0x51, 0x02, 0xFF}, 1},
        {{0x3E, 0x1F, 0x06, 0x25, 0x01, 0x1F, 0x01, 0x00, 0x00, 0x00, 0x21}, 1},
        {{0x3E, 0x1F, 0x06, 0x25, 0x01, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x20}, 1},
    }};
    return frames;
}

const Camera_frame& camera_frame(std::int32_t command)
{
    if (command < 0 || command >= Camera_control_message_builder::command_count)
        throw std::out_of_range("No camera command " + std::to_string(command) + ".");
    return camera_frames()[static_cast<std::size_t>(command)];
}

void put_int16(Frame& frame, std::size_t offset, std::int16_t value)
{
    const auto bits = static_cast<std::uint16_t>(value);
    frame[offset] = static_cast<std::uint8_t>(bits & 0xFF);
    frame[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

} // namespace

Frame Camera_control_message_builder::build() const
{
    return camera_frame(command).bytes;
}

std::int32_t Camera_control_message_builder::fire_and_forget() const
{
    return camera_frame(command).fire_and_forget;
}

Long_command_builder::Long_command_builder()
    : axis_modes{{roll, 0}, {pitch, 0}, {yaw, 0}}, axis_speeds{{roll, 0}, {pitch, 0}, {yaw, 0}},
      axis_angles{{roll, 0}, {pitch, 0}, {yaw, 0}}
{
}

Frame Long_command_builder::build() const
{
    Frame frame(20, 0);
    std::copy(header.begin(), header.end(), frame.begin());
    for (std::int32_t axis = roll; axis <= yaw; ++axis)
    {
        const auto index = static_cast<std::size_t>(axis);
        frame[4 + index] = axis_modes.at(axis);
        put_int16(frame, 7 + 4 * index, axis_speeds.at(axis));
        put_int16(frame, 9 + 4 * index, axis_angles.at(axis));
    }
    unsigned sum = 0;
    for (std::size_t i = 4; i <= 18; ++i)
        sum += frame[i];
    frame[19] = static_cast<std::uint8_t>(sum & 0xFF);
    return frame;
}

} // namespace keldo::ptc::stabilizerpro
