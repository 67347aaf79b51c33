// Builds the description of a media frame into a data item of a container.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Coordinate.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Data.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Rational.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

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

// Readers of the media description of the data entry at the index. Each
// gives nothing when the index is outside Data or a step of its path is
// missing. The media path is Metadata, Codec with MediaCodec set, then the
// codec's Properties with their MediaProperties extension, where absent
// properties or an absent extension read as the empty default.
std::optional<std::int32_t> media_codec_id_of_data(const v1::BaseType& container, int index);
// The metadata's FrameRate.
std::optional<double> frame_rate_of_data(const v1::BaseType& container, int index);
// A copy of the metadata's TimeBase.
std::optional<v1::data::Rational> time_base_of_data(const v1::BaseType& container, int index);
// The PixelFormat of the media path's VideoProperties.
std::optional<std::int32_t> video_pixel_format_of_data(const v1::BaseType& container, int index);
// Width and Height of the media path's VideoProperties, when both are set.
std::optional<std::pair<std::uint32_t, std::uint32_t>> video_size_of_data(const v1::BaseType& container,
                                                                          int index);

// Sets the CodecTag of the entry's media properties; false, with nothing
// changed, when the entry lacks metadata, codec, MediaCodec, Properties or
// their MediaProperties extension.
bool set_media_codec_tag_of_data(v1::BaseType& container, std::int32_t tag, int index);

// The Stamp of the coordinate's Time when that is complete, from the grabber
// and in the format; else nothing.
std::optional<std::uint64_t> grabber_time_stamp(const v1::coordinates::Coordinate& coordinate,
                                                v1::coordinates::Time::TimeFormat format);
// The first grabber Pts stamp of the list.
std::optional<std::uint64_t>
first_grabber_pts(const google::protobuf::RepeatedPtrField<v1::coordinates::Coordinate>& coordinates);

// How the timing of a data entry can be learnt; the numbers are stable.
enum class Timing_class : int
{
    device_stamps = 0,       // a Time coordinate from the device, no Pts
    presentation_stamps = 1, // a Time coordinate in Pts format
    time_base_only = 2,      // a TimeBase and neither of the above
    no_time_base = 3,        // no TimeBase (or no entry)
};
Timing_class classify_timing_of_data(const v1::BaseType& container, int index);

// A copy of the audio properties of the data entry at the index when its
// codec id counts (media_codec_id_of_data) and it has them; else nothing.
std::optional<v1::data::AudioCodecProperties> audio_codec_properties_of_data(const v1::BaseType& container,
                                                                             int index);

} // namespace keldo::pb::container
