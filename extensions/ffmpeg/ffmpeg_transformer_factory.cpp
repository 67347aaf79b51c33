#include "ffmpeg_transformer_factory.h"

#include "ffmpeg_transformer.h"

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/tsf/data_description.h"

namespace keldo::xtn::ffmpeg
{
namespace fx = keldo::ext::ffmpeg;

const std::string& FFmpeg_transformer_factory::transformer_name()
{
    static const std::string name = "keldo::xtn::ffmpeg::ffmpeg_transformer";
    return name;
}

void FFmpeg_transformer_factory::register_transformers(keldo::tsf::Transformer_entries& entries)
{
    keldo::tsf::add_transformer_entry(
        entries, {transformer_name(), FFmpeg_transformer_settings(settings_).priority, input_descriptions(),
                  output_descriptions(), [this] { return create(); }});
}

std::vector<keldo::tsf::Description> FFmpeg_transformer_factory::input_descriptions() const
{
    keldo::tsf::Description description;
    keldo::tsf::put_transport(keldo::tsf::Data::Type::Message_data, description);
    keldo::tsf::add_data_description(std::nullopt, keldo::pb::container::v1::data::Codec::VIDEO, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, description);
    return {description};
}

std::vector<keldo::tsf::Description> FFmpeg_transformer_factory::output_descriptions() const
{
    const auto pixel = fx::container_pixel_format_of(
        fx::ffmpeg_pixel_format_of_name(FFmpeg_transformer_settings(settings_).format));
    std::vector<keldo::tsf::Description> descriptions;
    for (const auto transport : {keldo::tsf::Data::Type::Message, keldo::tsf::Data::Type::Message_data})
    {
        keldo::tsf::Description description;
        keldo::tsf::put_transport(transport, description);
        keldo::tsf::add_data_description(
            std::nullopt, keldo::pb::container::v1::data::Codec::VIDEO,
            keldo::pb::container::v1::data::MediaCodecProperties::CODEC_ID_RAWVIDEO, pixel, std::nullopt,
            std::nullopt, std::nullopt, description);
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

std::shared_ptr<keldo::tsf::Transformer> FFmpeg_transformer_factory::create()
{
    return std::make_shared<FFmpeg_transformer>(settings_, transformer_name());
}

} // namespace keldo::xtn::ffmpeg
