// Builds the description of a media frame into a data item of a container.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Data.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Rational.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstdint>
#include <optional>
#include <string>

namespace keldo::pb::container
{

// The data identifier of a media item: the decimal numbers 3 (the MEDIA codec
// type), codec id, pixel format, width and height joined by "-". Negative
// numbers keep their sign, so an unknown format and size read "-1".
std::string media_data_id(std::int32_t codec_id, std::int32_t pixel_format, std::int32_t width,
                          std::int32_t height);

// Sets the fields of an item's audio description; each returns the builder.
class Audio_codec_builder
{
  public:
    Audio_codec_builder(v1::data::MediaCodecProperties& media, v1::data::AudioCodecProperties& audio)
        : media_(&media), audio_(&audio)
    {
    }

    Audio_codec_builder codec_id(std::int32_t id) const;
    Audio_codec_builder channels(std::uint32_t channels) const;
    Audio_codec_builder sample_rate(std::uint32_t rate) const;

  private:
    v1::data::MediaCodecProperties* media_;
    v1::data::AudioCodecProperties* audio_;
};

// Sets the fields of an item's video description; each returns the builder.
// A codec id or pixel format that the schema does not know is not written.
class Video_codec_builder
{
  public:
    Video_codec_builder(v1::data::MediaCodecProperties& media, v1::data::VideoCodecProperties& video)
        : media_(&media), video_(&video)
    {
    }

    Video_codec_builder codec_id(std::int32_t id) const;
    Video_codec_builder width(std::uint32_t width) const;
    Video_codec_builder height(std::uint32_t height) const;
    Video_codec_builder pixel_format(std::int32_t format) const;
    Video_codec_builder key_frame(bool key_frame) const;

    v1::data::MediaCodecProperties& media() const { return *media_; }
    v1::data::VideoCodecProperties& video() const { return *video_; }

  private:
    v1::data::MediaCodecProperties* media_;
    v1::data::VideoCodecProperties* video_;
};

// A light handle on one data item; it does not own the item, which must
// outlive it. Setters return the builder so that calls can be chained.
class Media_message_builder
{
  public:
    explicit Media_message_builder(v1::data::Data& data) : data_(&data) {}

    // Sets the item's DataId to media_data_id(...).
    Media_message_builder data_id(std::int32_t codec_id, std::int32_t pixel_format, std::int32_t width,
                                  std::int32_t height);

    // The TimeBase of the item's metadata (created when absent).
    Media_message_builder time_base(std::uint32_t numerator, std::uint32_t denominator);
    Media_message_builder time_base(const v1::data::Rational& time_base);

    // The item's codec (with its metadata, created when absent) as MEDIA
    // AUDIO, with the media and audio properties created.
    Audio_codec_builder audio() const;
    static Audio_codec_builder audio(v1::data::Metadata& metadata);

    // The same as MEDIA VIDEO, with the media and video properties created
    // (codec properties of type MEDIA when they are new); what the codec
    // properties held before stays.
    Video_codec_builder video() const;
    static Video_codec_builder video(v1::data::Metadata& metadata);

    v1::data::Data& data() const { return *data_; }

  private:
    v1::data::Data* data_;
};

// The CodecId of the media properties of the data entry at the index;
// nothing when the index is outside Data or the entry lacks metadata, codec,
// MediaCodec, media properties or CodecId.
std::optional<std::int32_t> media_codec_id_of_data(const v1::BaseType& container, int index);

// A copy of the audio properties of the data entry at the index when its
// codec id counts (media_codec_id_of_data) and it has them; else nothing.
std::optional<v1::data::AudioCodecProperties> audio_codec_properties_of_data(const v1::BaseType& container,
                                                                             int index);

} // namespace keldo::pb::container
