#include "trigger_box_frame_builder.h"

#include "keldo/exception.h"

#include <algorithm>
#include <cmath>

namespace keldo::cmp::plg::control::triggerbox
{

Trigger_box_frame_builder::Frame Trigger_box_frame_builder::byte_frame(Trigger_box_command command,
                                                                       std::uint8_t value) const
{
    const auto code = static_cast<std::uint8_t>(command);
    const std::uint8_t length = 4;
    const auto sum = static_cast<std::uint8_t>(length + code + value);
    return {header_[0],
            header_[1],
            static_cast<char>(length),
            static_cast<char>(code),
            static_cast<char>(value),
            static_cast<char>(sum)};
}

Trigger_box_frame_builder::Frame Trigger_box_frame_builder::word_frame(Trigger_box_command command,
                                                                       std::uint32_t value) const
{
    const auto code = static_cast<std::uint8_t>(command);
    const std::uint8_t length = 7;
    Frame frame = {header_[0], header_[1], static_cast<char>(length), static_cast<char>(code)};
    std::uint8_t sum = length + code;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const auto byte = static_cast<std::uint8_t>(value >> shift);
        frame.push_back(static_cast<char>(byte));
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    frame.push_back(static_cast<char>(sum));
    return frame;
}

Trigger_box_frame_builder::Frame Trigger_box_frame_builder::framerate_frame(std::int64_t framerate) const
{
    return byte_frame(Trigger_box_command::framerate,
                      static_cast<std::uint8_t>(std::clamp<std::int64_t>(framerate, 0, 255)));
}

Trigger_box_frame_builder::Frame Trigger_box_frame_builder::serial_output_frame(bool on) const
{
    return byte_frame(Trigger_box_command::serial_output, on ? 1 : 0);
}

Trigger_box_frame_builder::Frame Trigger_box_frame_builder::trigger_mode_frame(std::int32_t mode) const
{
    return byte_frame(Trigger_box_command::trigger_mode, static_cast<std::uint8_t>(mode));
}

Trigger_box_frame_builder::Frame
Trigger_box_frame_builder::trigger_count_threshold_frame(std::uint32_t threshold) const
{
    return byte_frame(Trigger_box_command::trigger_count_threshold, static_cast<std::uint8_t>(threshold));
}

Trigger_box_frame_builder::Frame
Trigger_box_frame_builder::pulse_length_frame(std::uint32_t milliseconds) const
{
    return word_frame(Trigger_box_command::pulse_length, milliseconds);
}

Trigger_box_frame_builder::Frame
Trigger_box_frame_builder::trigger_guard_frame(std::uint32_t milliseconds) const
{
    return word_frame(Trigger_box_command::trigger_guard, milliseconds);
}

Trigger_box_frame_builder::Frame Trigger_box_frame_builder::heart_beat_frame(std::uint8_t value) const
{
    return byte_frame(Trigger_box_command::heart_beat, value);
}

std::int32_t framerate_to_integer(std::optional<double> framerate)
{
    if (!framerate)
        return 1;
    const double rounded = std::round(*framerate);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        throw Bad_cast_to();
    return static_cast<std::int32_t>(rounded);
}

} // namespace keldo::cmp::plg::control::triggerbox
