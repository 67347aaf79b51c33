// The command frames of the Keldo Trigger Box: header 01 01, the length of
// the rest (4 or 7), the command, a one-byte or a four-byte little-endian
// value, and the low 8 bits of the sum of everything after the header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace keldo::cmp::plg::control::triggerbox
{

enum class Trigger_box_command : std::uint8_t
{
    framerate = 1,
    serial_output = 2,
    trigger_mode = 3,
    trigger_count_threshold = 4,
    pulse_length = 7,
    trigger_guard = 9,
    heart_beat = 10,
};

enum class Trigger_mode : std::int32_t
{
    Disabled = 0,
    PPS = 1,
    Timer = 2,
    Direct = 3,
};

class Trigger_box_frame_builder
{
  public:
    using Frame = std::vector<char>;

    // Triggers per second, clamped to 0..255.
    Frame framerate_frame(std::int64_t framerate) const;
    Frame serial_output_frame(bool on) const;
    Frame trigger_mode_frame(std::int32_t mode) const;
    // The low 8 bits of the threshold go out.
    Frame trigger_count_threshold_frame(std::uint32_t threshold) const;
    // Milliseconds.
    Frame pulse_length_frame(std::uint32_t milliseconds) const;
    Frame trigger_guard_frame(std::uint32_t milliseconds) const;
    Frame heart_beat_frame(std::uint8_t value) const;

  private:
    Frame byte_frame(Trigger_box_command command, std::uint8_t value) const;
    Frame word_frame(Trigger_box_command command, std::uint32_t value) const;

    std::array<char, 2> header_{1, 1};
};

// The frame rate as the box counts it at initialization: rounded to the
// nearest whole number (halves away from zero), unset counting as 1. A value
// that is no whole number within the 32-bit signed range throws
// keldo::Bad_cast_to.
std::int32_t framerate_to_integer(std::optional<double> framerate);

} // namespace keldo::cmp::plg::control::triggerbox
