#include "keldo/ext/sdl2/audio_format.h"

namespace keldo::ext::sdl2
{

const std::vector<std::pair<SDL_AudioFormat, std::int32_t>>& audio_format_table()
{
    static const std::vector<std::pair<SDL_AudioFormat, std::int32_t>> table = {
        {AUDIO_U8, 65541},     {AUDIO_S8, 65540},     {AUDIO_U16LSB, 65538}, {AUDIO_S16LSB, 65536},
        {AUDIO_U16MSB, 65539}, {AUDIO_S16MSB, 65537}, {AUDIO_S32LSB, 65546}, {AUDIO_S32MSB, 65547},
        {AUDIO_F32LSB, 65557}, {AUDIO_F32MSB, 65556},
    };
    return table;
}

std::int32_t sdl_format_to_codec_id(SDL_AudioFormat format)
{
    for (const auto& [sdl, id] : audio_format_table())
        if (sdl == format)
            return id;
    return 0;
}

SDL_AudioFormat sdl_format_of_codec_id(std::int32_t codec_id)
{
    for (const auto& [sdl, id] : audio_format_table())
        if (id == codec_id)
            return sdl;
    return 0;
}

void fill_audio_codec_properties(const SDL_AudioSpec& spec,
                                 pb::container::v1::data::AudioCodecProperties& codec)
{
    codec.set_channels(spec.channels);
    codec.set_samplerate(static_cast<std::uint32_t>(spec.freq));
}

bool fill_audio_spec(const pb::container::v1::data::AudioCodecProperties& codec, SDL_AudioSpec& spec)
{
    if (codec.has_channels())
        spec.channels = static_cast<Uint8>(codec.channels());
    if (codec.has_samplerate())
        spec.freq = static_cast<int>(codec.samplerate());
    return true;
}

} // namespace keldo::ext::sdl2
