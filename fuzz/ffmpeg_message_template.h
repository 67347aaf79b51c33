// A valid container message of one of four kinds (0 raw video, 1 planar
// AAC-like audio, 2 PCM, 3 H.264 key frame), over whose first data item the
// FFmpeg fuzzers merge their input, so that they reach the conversions,
// codecs and muxers from the start, and the reading of a fuzzer's input
// into a container message.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace keldo::fuzz
{
namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;

inline pbc::BaseType ffmpeg_message_template(int kind)
{
    pbc::BaseType message;
    message.set_sourceid("fuzz");
    auto& coordinate = *message.add_coordinates();
    coordinate.set_mytype(pbc::coordinates::Coordinate::Time);
    auto& time = *coordinate.MutableExtension(pbc::coordinates::Time::coordinate);
    time.set_source(pbc::coordinates::Time::Grabber);
    time.set_format(pbc::coordinates::Time::UtcEpoch);
    time.set_stamp(1000);
    auto& item = *message.add_data();
    auto& codec = *item.mutable_metadata()->mutable_codec();
    codec.set_majortype(pbd::Codec::MEDIA);
    auto& media = *codec.mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
    if (kind == 0 || kind == 3)
    {
        codec.set_mediacodec(pbd::Codec::VIDEO);
        media.set_codecid(kind == 0 ? pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO
                                    : pbd::MediaCodecProperties::CODEC_ID_H264);
        auto& video = *media.MutableExtension(pbd::VideoCodecProperties::VideoProperties);
        video.set_pixelformat(pbd::VideoCodecProperties::PIX_FMT_YUV420P);
        video.set_width(16);
        video.set_height(16);
        video.set_iskeyframe(true);
        item.set_buffer(std::string(kind == 0 ? 384 : 64, '\x10'));
    }
    else
    {
        codec.set_mediacodec(pbd::Codec::AUDIO);
        media.set_codecid(kind == 1 ? pbd::MediaCodecProperties::CODEC_ID_AAC
                                    : pbd::MediaCodecProperties::CODEC_ID_PCM_S16LE);
        auto& audio = *media.MutableExtension(pbd::AudioCodecProperties::AudioProperties);
        audio.set_channels(2);
        audio.set_samplerate(48000);
        if (kind == 1)
            audio.set_sampleformat(pbd::AudioCodecProperties::SAMPLE_FMT_FLTP);
        item.set_buffer(std::string(512, '\x01'));
    }
    return message;
}

// Reads `size` bytes into `message`: with bit 2 of `mode` set they are a data
// item merged over the first item of the template that bits 3 and 4 pick,
// otherwise a whole container. False when the bytes do not parse.
inline bool parse_fuzzed_message(std::uint8_t mode, const std::uint8_t* data, std::size_t size,
                                 pbc::BaseType& message)
{
    const int length = static_cast<int>(size);
    if (!(mode & 4))
        return message.ParsePartialFromArray(data, length);
    message = ffmpeg_message_template((mode >> 3) & 3);
    pbd::Data item;
    if (!item.ParsePartialFromArray(data, length))
        return false;
    message.mutable_data(0)->MergeFrom(item);
    return true;
}

} // namespace keldo::fuzz
