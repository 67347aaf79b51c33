// The codec id and the video properties that a container Data item carries.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/Data.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstdint>

namespace keldo::test
{

inline const keldo::pb::container::v1::data::MediaCodecProperties&
media_properties_of(const keldo::pb::container::v1::data::Data& item)
{
    return item.metadata().codec().properties().GetExtension(
        keldo::pb::container::v1::data::MediaCodecProperties::MediaProperties);
}

inline const keldo::pb::container::v1::data::VideoCodecProperties&
video_of(const keldo::pb::container::v1::data::Data& item)
{
    return media_properties_of(item).GetExtension(
        keldo::pb::container::v1::data::VideoCodecProperties::VideoProperties);
}

// Those of the message's first item.
inline const keldo::pb::container::v1::data::VideoCodecProperties&
video_of(const keldo::pb::container::v1::BaseType& message)
{
    return video_of(message.data(0));
}

inline std::int32_t codec_of(const keldo::pb::container::v1::data::Data& item)
{
    return media_properties_of(item).codecid();
}

} // namespace keldo::test
