// The raw frames of the fixture frame source: I420 of 320 x 240 whose luma is
// dark (16) on the left half and light (235) on the right, and whose two
// chroma planes carry the frame's counter (U the low byte, V the next), so
// that a horizontal flip shows in the luma and leaves the counter readable.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace keldo::test
{

constexpr int fixture_frame_width = 320;
constexpr int fixture_frame_height = 240;
constexpr unsigned char fixture_dark = 16;
constexpr unsigned char fixture_light = 235;

inline std::size_t fixture_luma_size()
{
    return static_cast<std::size_t>(fixture_frame_width) * fixture_frame_height;
}

// Writes the counter into the chroma planes of a fixture frame.
inline void set_fixture_frame_counter(std::string& frame, std::uint32_t counter)
{
    const std::size_t chroma = fixture_luma_size() / 4;
    std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(fixture_luma_size()), chroma,
                static_cast<char>(counter & 0xFF));
    std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(fixture_luma_size() + chroma), chroma,
                static_cast<char>((counter >> 8) & 0xFF));
}

inline std::string fixture_frame(std::uint32_t counter)
{
    std::string frame(fixture_luma_size() * 3 / 2, '\0');
    for (int row = 0; row < fixture_frame_height; ++row)
        for (int column = 0; column < fixture_frame_width; ++column)
            frame[static_cast<std::size_t>(row * fixture_frame_width + column)] =
                static_cast<char>(column < fixture_frame_width / 2 ? fixture_dark : fixture_light);
    set_fixture_frame_counter(frame, counter);
    return frame;
}

// Whether every luma row is light on the left half and dark on the right.
inline bool fixture_frame_flipped(const std::string& frame)
{
    if (frame.size() < fixture_luma_size())
        return false;
    for (int row = 0; row < fixture_frame_height; ++row)
        for (int column = 0; column < fixture_frame_width; ++column)
            if (static_cast<unsigned char>(
                    frame[static_cast<std::size_t>(row * fixture_frame_width + column)]) !=
                (column < fixture_frame_width / 2 ? fixture_light : fixture_dark))
                return false;
    return true;
}

// The counter that the chroma planes carry (16 bits), when they are uniform.
inline std::optional<std::uint32_t> fixture_frame_counter(const std::string& frame)
{
    const std::size_t chroma = fixture_luma_size() / 4;
    if (frame.size() != fixture_luma_size() + 2 * chroma)
        return std::nullopt;
    const auto uniform = [&](std::size_t begin)
    { return frame.find_first_not_of(frame[begin], begin) >= begin + chroma; };
    if (!uniform(fixture_luma_size()) ||
        frame.find_first_not_of(frame[fixture_luma_size() + chroma], fixture_luma_size() + chroma) !=
            std::string::npos)
        return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(frame[fixture_luma_size()])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(frame[fixture_luma_size() + chroma])) << 8;
}

} // namespace keldo::test
