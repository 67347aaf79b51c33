// SDL audio sample formats and the media codec ids that describe them in
// container messages, both ways, as stored recordings and peers know them.
#pragma once

#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"

#include <SDL_audio.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace keldo::ext::sdl2
{

// SDL format, MediaCodecId. The 32-bit integer formats map to the
// CODEC_ID_PCM_U32 ids (65546, 65547) as the table always has.
const std::vector<std::pair<SDL_AudioFormat, std::int32_t>>& audio_format_table();

// 0 (CODEC_ID_NONE) for a format outside the table.
std::int32_t sdl_format_to_codec_id(SDL_AudioFormat format);
// 0 for an id outside the table.
SDL_AudioFormat sdl_format_of_codec_id(std::int32_t codec_id);

void fill_audio_codec_properties(const SDL_AudioSpec& spec,
                                 pb::container::v1::data::AudioCodecProperties& codec);
// Channels and frequency, each when present.
bool fill_audio_spec(const pb::container::v1::data::AudioCodecProperties& codec, SDL_AudioSpec& spec);

} // namespace keldo::ext::sdl2
