// The JPEG transformer extension (keldo_xtn_tsf_jpeg).
#include "jpeg_transformer_extension.h"

#include "keldo/tsf/data_description.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::tsf::jpeg
{

using keldo::tsf::Data;
using keldo::tsf::Description;
using keldo::tsf::video_description;
namespace pbd = pb::container::v1::data;

Jpeg_transformer_extension_factory::Jpeg_transformer_extension_factory()
    : Extension_transformer_factory("keldo::xtn::tsf::jpeg::jpeg_transformer")
{
}

std::vector<Description> Jpeg_transformer_extension_factory::input_descriptions() const
{
    return {
        video_description(Data::Type::Message_data, pbd::MediaCodecProperties::CODEC_ID_MJPEG, std::nullopt)};
}

std::vector<Description> Jpeg_transformer_extension_factory::output_descriptions() const
{
    return {video_description(Data::Type::Buffer, pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO,
                              pbd::VideoCodecProperties::PIX_FMT_RGB24)};
}

std::shared_ptr<keldo::tsf::Transformer> Jpeg_transformer_extension_factory::create()
{
    return std::make_shared<Jpeg_transformer>(settings(), transformer_name());
}

Jpeg_transformer_extension::Jpeg_transformer_extension()
    : Transformer_extension("keldo::xtn::tsf::jpeg::jpeg_transformer_extension")
{
}

} // namespace keldo::xtn::tsf::jpeg

KELDO_EXTENSION(keldo::xtn::tsf::jpeg::Jpeg_transformer_extension)
