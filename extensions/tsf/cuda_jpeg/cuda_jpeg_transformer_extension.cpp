// The GPU JPEG transformer extension (keldo_xtn_tsf_cuda_jpeg).
#include "cuda_jpeg_transformer_extension.h"

#include "keldo/ext/cuda/gpu/device_memory.h"
#include "keldo/tsf/data_description.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

KELDO_CUDA_OPTIMUS_ENABLEMENT

namespace keldo::xtn::tsf::cuda_jpeg
{

using keldo::tsf::Data;
using keldo::tsf::video_description;
namespace pbd = pb::container::v1::data;

Cuda_jpeg_transformer_extension_factory::Cuda_jpeg_transformer_extension_factory()
    : Transformer_kind_factory(
          "keldo::xtn::tsf::cuda_jpeg::cuda_jpeg_transformer",
          {video_description(Data::Type::Message_data, pbd::MediaCodecProperties::CODEC_ID_MJPEG, std::nullopt)},
          {video_description(Data::Type::Buffer, pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO,
                             pbd::VideoCodecProperties::PIX_FMT_NV12),
           video_description(Data::Type::Buffer, pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO,
                             pbd::VideoCodecProperties::PIX_FMT_BGRA)})
{
}

Cuda_jpeg_transformer_extension::Cuda_jpeg_transformer_extension()
    : Transformer_extension("keldo::xtn::tsf::cuda_jpeg::cuda_jpeg_transformer_extension")
{
    add_capability(xtn::cap::names::cuda_context_provider());
}

void Cuda_jpeg_transformer_extension::set_cuda_context_provider(
    const std::shared_ptr<ext::cuda::ent::Context_provider>& provider)
{
    keldo::ext::cuda::ent::Provider_holder::library_instance().set(provider);
}

} // namespace keldo::xtn::tsf::cuda_jpeg

KELDO_EXTENSION(keldo::xtn::tsf::cuda_jpeg::Cuda_jpeg_transformer_extension)
