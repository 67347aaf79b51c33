// The GUI's group "Video playback [advanced]": how the video items' players
// decode, buffer and pace, read back from the process-wide parsed options
// (their defaults where the options were not parsed).
#pragma once

#include "keldo/util/key_value.h"

#include <boost/program_options/options_description.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace keldo::ext::qt::media
{

using Decoder_option = Key_value<std::string, std::string>;
using Decoder_options = std::vector<Decoder_option>;

// Factors below this count as it.
constexpr double minimum_framerate_factor = 1.0;

struct Video_playback_options
{
    std::string decoder_priority;
    Decoder_options decoder_options;
    std::int64_t buffer_packet_size = -1;
    double framerate_factor = 1.0;
    std::string video_format;
};

// The group (line length 80, description width 40).
boost::program_options::options_description video_playback_option_group();
// Adds the group to the process-wide options once; later calls do nothing.
bool declare_video_playback_options();

// The pairs as the help shows them: key ":" value, joined with one blank.
std::string decoder_options_text(const Decoder_options& options);

// The values of the process-wide variables map, each option's default where it is absent.
Video_playback_options video_playback_options();

} // namespace keldo::ext::qt::media
