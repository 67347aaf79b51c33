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

namespace
{

const v1::data::MediaCodecProperties* media_properties_of_data(const v1::BaseType& container, int index)
{
    if (index < 0 || index >= container.data_size())
        return nullptr;
    const auto& data = container.data(index);
    if (!data.has_metadata() || !data.metadata().has_codec())
        return nullptr;
    const auto& codec = data.metadata().codec();
    if (!codec.has_mediacodec() || !codec.has_properties() ||
        !codec.properties().HasExtension(v1::data::MediaCodecProperties::MediaProperties))
        return nullptr;
    const auto& media = codec.properties().GetExtension(v1::data::MediaCodecProperties::MediaProperties);
    return media.has_codecid() ? &media : nullptr;
}

} // namespace

std::optional<std::int32_t> media_codec_id_of_data(const v1::BaseType& container, int index)
{
    if (const auto* media = media_properties_of_data(container, index))
        return static_cast<std::int32_t>(media->codecid());
    return std::nullopt;
}

std::optional<v1::data::AudioCodecProperties> audio_codec_properties_of_data(const v1::BaseType& container,
                                                                             int index)
{
    const auto* media = media_properties_of_data(container, index);
    if (!media || !media->HasExtension(v1::data::AudioCodecProperties::AudioProperties))
        return std::nullopt;
    return media->GetExtension(v1::data::AudioCodecProperties::AudioProperties);
}

} // namespace keldo::pb::container
