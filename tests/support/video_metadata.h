// The codec description of video in a container Data item.
#pragma once

#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Data.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstdint>

namespace keldo::test
{

// Complete: codec id, I420 pixels, sizes, a frame rate of 30 and a time base
// of 1/1000000.
inline void describe_video(keldo::pb::container::v1::data::Data& item, std::int32_t codec_id,
                           std::uint32_t width, std::uint32_t height)
{
    namespace data = keldo::pb::container::v1::data;
    auto& metadata = *item.mutable_metadata();
    auto& codec = *metadata.mutable_codec();
    codec.set_majortype(data::Codec::MEDIA);
    codec.set_mediacodec(data::Codec::VIDEO);
    auto& media = *codec.mutable_properties()->MutableExtension(data::MediaCodecProperties::MediaProperties);
    media.set_codecid(static_cast<data::MediaCodecProperties::MediaCodecId>(codec_id));
    auto& video = *media.MutableExtension(data::VideoCodecProperties::VideoProperties);
    video.set_pixelformat(data::VideoCodecProperties::PIX_FMT_YUV420P);
    video.set_width(width);
    video.set_height(height);
    metadata.mutable_timebase()->set_numerator(1);
    metadata.mutable_timebase()->set_denominator(1000000);
    metadata.set_framerate(30);
}

} // namespace keldo::test
