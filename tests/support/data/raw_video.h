// The Metadata of a video frame: a media, video codec with the codec id, the
// pixel format and the frame's size (raw video: CODEC_ID_RAWVIDEO).
#pragma once

#include "keldo/pb/container/v1/data/Data.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstdint>

namespace keldo::test
{

// Fills the item in place: the mutable calls create the metadata and codec where missing and
// otherwise keep them. A second call therefore overwrites the fields set here and leaves others,
// such as a frame rate, as they were.
inline void set_video(keldo::pb::container::v1::data::Data& item,
                      keldo::pb::container::v1::data::MediaCodecProperties::MediaCodecId codec_id,
                      keldo::pb::container::v1::data::VideoCodecProperties::PixelFormatType pixel_format,
                      std::uint32_t width, std::uint32_t height)
{
    namespace pbd = keldo::pb::container::v1::data;
    auto* codec = item.mutable_metadata()->mutable_codec();
    codec->set_majortype(pbd::Codec::MEDIA);
    codec->set_mediacodec(pbd::Codec::VIDEO);
    // The description is nested in two extensions: the media properties extend the codec's
    // properties, and the video properties extend the media properties. A reader has to go down
    // the same path to find the pixel format and size.
    auto* media = codec->mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
    media->set_codecid(codec_id);
    auto* video = media->MutableExtension(pbd::VideoCodecProperties::VideoProperties);
    video->set_pixelformat(pixel_format);
    video->set_width(width);
    video->set_height(height);
}

// Leaves just the pixel format and size to choose; the item is filled by set_video.
inline void set_raw_video(keldo::pb::container::v1::data::Data& item,
                          keldo::pb::container::v1::data::VideoCodecProperties::PixelFormatType pixel_format,
                          std::uint32_t width, std::uint32_t height)
{
    set_video(item, keldo::pb::container::v1::data::MediaCodecProperties::CODEC_ID_RAWVIDEO, pixel_format,
              width, height);
}

} // namespace keldo::test
