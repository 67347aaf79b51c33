// The codec description of video in a container Data item.
#pragma once

#include "support/data/raw_video.h"

#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Rational.pb.h"

#include <cstdint>

namespace keldo::test
{

inline keldo::pb::container::v1::data::Rational rational(std::uint32_t numerator, std::uint32_t denominator)
{
    keldo::pb::container::v1::data::Rational r;
    r.set_numerator(numerator);
    r.set_denominator(denominator);
    return r;
}

// Complete: codec id, I420 pixels, sizes, a frame rate of 30 and a time base
// of 1/1000000.
inline void describe_video(keldo::pb::container::v1::data::Data& item, std::int32_t codec_id,
                           std::uint32_t width, std::uint32_t height)
{
    namespace data = keldo::pb::container::v1::data;
    set_video(item, static_cast<data::MediaCodecProperties::MediaCodecId>(codec_id),
              data::VideoCodecProperties::PIX_FMT_YUV420P, width, height);
    auto& metadata = *item.mutable_metadata();
    metadata.mutable_timebase()->set_numerator(1);
    metadata.mutable_timebase()->set_denominator(1000000);
    metadata.set_framerate(30);
}

} // namespace keldo::test
