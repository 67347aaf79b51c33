#include "keldo/pb/container/media_message_builder.h"

#include "keldo/pb/container/v1/data/Codec.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Metadata.pb.h"

namespace keldo::pb::container
{

std::string media_data_id(std::int32_t codec_id, std::int32_t pixel_format, std::int32_t width,
                          std::int32_t height)
{
    std::string id = std::to_string(static_cast<int>(v1::data::Codec::MEDIA));
    for (const std::int32_t part : {codec_id, pixel_format, width, height})
    {
        id += '-';
        id += std::to_string(part);
    }
    return id;
}

Media_message_builder Media_message_builder::data_id(std::int32_t codec_id, std::int32_t pixel_format,
                                                     std::int32_t width, std::int32_t height)
{
    data_->set_dataid(media_data_id(codec_id, pixel_format, width, height));
    return *this;
}

Media_message_builder Media_message_builder::time_base(std::uint32_t numerator, std::uint32_t denominator)
{
    auto& rational = *data_->mutable_metadata()->mutable_timebase();
    rational.set_numerator(numerator);
    rational.set_denominator(denominator);
    return *this;
}

Media_message_builder Media_message_builder::time_base(const v1::data::Rational& time_base)
{
    return this->time_base(time_base.numerator(), time_base.denominator());
}

Video_codec_builder Video_codec_builder::codec_id(std::int32_t id) const
{
    if (v1::data::MediaCodecProperties::MediaCodecId_IsValid(id))
        media_->set_codecid(static_cast<v1::data::MediaCodecProperties::MediaCodecId>(id));
    return *this;
}

Video_codec_builder Video_codec_builder::width(std::uint32_t width) const
{
    video_->set_width(width);
    return *this;
}

Video_codec_builder Video_codec_builder::height(std::uint32_t height) const
{
    video_->set_height(height);
    return *this;
}

Video_codec_builder Video_codec_builder::pixel_format(std::int32_t format) const
{
    if (v1::data::VideoCodecProperties::PixelFormatType_IsValid(format))
        video_->set_pixelformat(static_cast<v1::data::VideoCodecProperties::PixelFormatType>(format));
    return *this;
}

Video_codec_builder Video_codec_builder::key_frame(bool key_frame) const
{
    video_->set_iskeyframe(key_frame);
    return *this;
}

Audio_codec_builder Audio_codec_builder::codec_id(std::int32_t id) const
{
    if (v1::data::MediaCodecProperties::MediaCodecId_IsValid(id))
        media_->set_codecid(static_cast<v1::data::MediaCodecProperties::MediaCodecId>(id));
    return *this;
}

Audio_codec_builder Audio_codec_builder::channels(std::uint32_t channels) const
{
    audio_->set_channels(channels);
    return *this;
}

Audio_codec_builder Audio_codec_builder::sample_rate(std::uint32_t rate) const
{
    audio_->set_samplerate(rate);
    return *this;
}

Audio_codec_builder Media_message_builder::audio(v1::data::Metadata& metadata)
{
    auto& codec = *metadata.mutable_codec();
    codec.set_majortype(v1::data::Codec::MEDIA);
    codec.set_mediacodec(v1::data::Codec::AUDIO);
    auto& media =
        *codec.mutable_properties()->MutableExtension(v1::data::MediaCodecProperties::MediaProperties);
    auto& audio = *media.MutableExtension(v1::data::AudioCodecProperties::AudioProperties);
    return Audio_codec_builder(media, audio);
}

Audio_codec_builder Media_message_builder::audio() const
{
    return audio(*data_->mutable_metadata());
}

Video_codec_builder Media_message_builder::video(v1::data::Metadata& metadata)
{
    auto& codec = *metadata.mutable_codec();
    codec.set_majortype(v1::data::Codec::MEDIA);
    codec.set_mediacodec(v1::data::Codec::VIDEO);
    if (!codec.has_properties())
        codec.mutable_properties()->set_mytype(v1::data::CodecProperties::MEDIA);
    auto& media =
        *codec.mutable_properties()->MutableExtension(v1::data::MediaCodecProperties::MediaProperties);
    auto& video = *media.MutableExtension(v1::data::VideoCodecProperties::VideoProperties);
    return Video_codec_builder(media, video);
}

Video_codec_builder Media_message_builder::video() const
{
    return video(*data_->mutable_metadata());
}

namespace
{

// The media properties on the path Data -> Metadata -> Codec (with MediaCodec
// set) -> Properties -> MediaProperties; absent properties or an absent
// extension read as the empty default. Null when a required step is missing.
const v1::data::MediaCodecProperties* media_properties_of_data(const v1::BaseType& container, int index)
{
    if (index < 0 || index >= container.data_size())
        return nullptr;
    const auto& data = container.data(index);
    if (!data.has_metadata() || !data.metadata().has_codec())
        return nullptr;
    const auto& codec = data.metadata().codec();
    if (!codec.has_mediacodec())
        return nullptr;
    return &codec.properties().GetExtension(v1::data::MediaCodecProperties::MediaProperties);
}

const v1::data::VideoCodecProperties* video_properties_of_data(const v1::BaseType& container, int index)
{
    const auto* media = media_properties_of_data(container, index);
    return media ? &media->GetExtension(v1::data::VideoCodecProperties::VideoProperties) : nullptr;
}

const v1::data::Metadata* metadata_of_data(const v1::BaseType& container, int index)
{
    if (index < 0 || index >= container.data_size() || !container.data(index).has_metadata())
        return nullptr;
    return &container.data(index).metadata();
}

} // namespace

std::optional<std::int32_t> media_codec_id_of_data(const v1::BaseType& container, int index)
{
    const auto* media = media_properties_of_data(container, index);
    if (!media || !media->has_codecid())
        return std::nullopt;
    return static_cast<std::int32_t>(media->codecid());
}

std::optional<v1::data::AudioCodecProperties> audio_codec_properties_of_data(const v1::BaseType& container,
                                                                             int index)
{
    const auto* media = media_properties_of_data(container, index);
    if (!media || !media->has_codecid() ||
        !media->HasExtension(v1::data::AudioCodecProperties::AudioProperties))
        return std::nullopt;
    return media->GetExtension(v1::data::AudioCodecProperties::AudioProperties);
}

std::optional<double> frame_rate_of_data(const v1::BaseType& container, int index)
{
    const auto* metadata = metadata_of_data(container, index);
    if (!metadata || !metadata->has_framerate())
        return std::nullopt;
    return metadata->framerate();
}

std::optional<v1::data::Rational> time_base_of_data(const v1::BaseType& container, int index)
{
    const auto* metadata = metadata_of_data(container, index);
    if (!metadata || !metadata->has_timebase())
        return std::nullopt;
    return metadata->timebase();
}

std::optional<std::int32_t> video_pixel_format_of_data(const v1::BaseType& container, int index)
{
    const auto* video = video_properties_of_data(container, index);
    if (!video || !video->has_pixelformat())
        return std::nullopt;
    return static_cast<std::int32_t>(video->pixelformat());
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> video_size_of_data(const v1::BaseType& container,
                                                                          int index)
{
    const auto* video = video_properties_of_data(container, index);
    if (!video || !video->has_width() || !video->has_height())
        return std::nullopt;
    return std::make_pair(video->width(), video->height());
}

bool set_media_codec_tag_of_data(v1::BaseType& container, std::int32_t tag, int index)
{
    if (index < 0 || index >= container.data_size())
        return false;
    auto& data = *container.mutable_data(index);
    if (!data.has_metadata() || !data.metadata().has_codec())
        return false;
    const auto& codec = data.metadata().codec();
    if (!codec.has_properties() || !codec.has_mediacodec() ||
        !codec.properties().HasExtension(v1::data::MediaCodecProperties::MediaProperties))
        return false;
    data.mutable_metadata()
        ->mutable_codec()
        ->mutable_properties()
        ->MutableExtension(v1::data::MediaCodecProperties::MediaProperties)
        ->set_codectag(tag);
    return true;
}

std::optional<std::uint64_t> grabber_time_stamp(const v1::coordinates::Coordinate& coordinate,
                                                v1::coordinates::Time::TimeFormat format)
{
    if (!coordinate.HasExtension(v1::coordinates::Time::coordinate))
        return std::nullopt;
    const auto& time = coordinate.GetExtension(v1::coordinates::Time::coordinate);
    if (!time.has_source() || !time.has_stamp() || !time.has_format() ||
        time.source() != v1::coordinates::Time::Grabber || time.format() != format)
        return std::nullopt;
    return time.stamp();
}

std::optional<std::uint64_t>
first_grabber_pts(const google::protobuf::RepeatedPtrField<v1::coordinates::Coordinate>& coordinates)
{
    for (const auto& coordinate : coordinates)
        if (auto stamp = grabber_time_stamp(coordinate, v1::coordinates::Time::Pts))
            return stamp;
    return std::nullopt;
}

Timing_class classify_timing_of_data(const v1::BaseType& container, int index)
{
    const auto* metadata = metadata_of_data(container, index);
    if (!metadata || !metadata->has_timebase())
        return Timing_class::no_time_base;
    bool device = false;
    for (const auto& coordinate : container.data(index).coordinates())
    {
        if (!coordinate.HasExtension(v1::coordinates::Time::coordinate))
            continue;
        const auto& time = coordinate.GetExtension(v1::coordinates::Time::coordinate);
        if (time.has_format() && time.format() == v1::coordinates::Time::Pts)
            return Timing_class::presentation_stamps;
        device = device || (time.has_source() && time.source() == v1::coordinates::Time::Device);
    }
    return device ? Timing_class::device_stamps : Timing_class::time_base_only;
}

} // namespace keldo::pb::container
