// The JPEG transformer extension (keldo_xtn_tsf_jpeg).
#include "jpeg_transformer_extension.h"

#include "keldo/tsf/data_description.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::tsf::jpeg
{

using keldo::tsf::Data;
using keldo::tsf::video_description;
namespace pbd = pb::container::v1::data;

// One input and one output description: MJPEG with its pixel format left open by std::nullopt, and
// raw video whose format is fixed. The string is the transformer's name, which differs from the
// extension's own name below.
Jpeg_transformer_extension_factory::Jpeg_transformer_extension_factory()
    : Transformer_kind_factory(
          "keldo::xtn::tsf::jpeg::jpeg_transformer",
          {video_description(Data::Type::Message_data, pbd::MediaCodecProperties::CODEC_ID_MJPEG, std::nullopt)},
          {video_description(Data::Type::Buffer, pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO,
                             pbd::VideoCodecProperties::PIX_FMT_RGB24)})
{
}

Jpeg_transformer_extension::Jpeg_transformer_extension()
    : Transformer_extension("keldo::xtn::tsf::jpeg::jpeg_transformer_extension")
{
}

} // namespace keldo::xtn::tsf::jpeg

// Stands after the namespace is closed, so the class is named in full.
KELDO_EXTENSION(keldo::xtn::tsf::jpeg::Jpeg_transformer_extension)
