// The Ladybug transformer extension (keldo_xtn_tsf_ladybug).
#include "ladybug_transformer_extension.h"

#include "keldo/ext/cuda/ent/provider_holder.h"
#include "keldo/ext/cuda/optimus_enablement.h"
#include "keldo/tsf/data_description.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

KELDO_CUDA_OPTIMUS_ENABLEMENT

namespace keldo::xtn::tsf::ladybug
{

using keldo::tsf::Data;
using keldo::tsf::Description;
using keldo::tsf::video_description;
namespace pbd = pb::container::v1::data;

Ladybug_transformer_extension_factory::Ladybug_transformer_extension_factory()
    : Extension_transformer_factory("keldo::xtn::tsf::ladybug::ladybug_transformer")
{
}

std::vector<Description> Ladybug_transformer_extension_factory::input_descriptions() const
{
    // std::nullopt leaves the pixel format open, since the frames are still raw camera data.
    return {video_description(Data::Type::Message_data, pbd::MediaCodecProperties::CODEC_ID_LADYBUG_RAW,
                              std::nullopt)};
}

std::vector<Description> Ladybug_transformer_extension_factory::output_descriptions() const
{
    // The buffer transport matches the buffer item that the transformer's push emits.
    return {video_description(Data::Type::Buffer, pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO,
                              pbd::VideoCodecProperties::PIX_FMT_BGR24)};
}

// Each call builds a separate transformer, which reads its calibration path from the factory's
// settings at that moment. It has no decoder until its configure succeeds.
std::shared_ptr<keldo::tsf::Transformer> Ladybug_transformer_extension_factory::create()
{
    return std::make_shared<Ladybug_transformer>(settings(), transformer_name());
}

Ladybug_transformer_extension::Ladybug_transformer_extension()
    : Transformer_extension("keldo::xtn::tsf::ladybug::ladybug_transformer_extension")
{
    // The capability's name goes with the set_cuda_context_provider override below: one announces
    // that a provider is wanted, the other receives it. Keep the two together when changing
    // either.
    add_capability(xtn::cap::names::cuda_context_provider());
}

void Ladybug_transformer_extension::set_cuda_context_provider(
    const std::shared_ptr<ext::cuda::ent::Context_provider>& provider)
{
    // The provider goes to the holder returned by library_instance and not to a member of this
    // class; neither the factory nor the transformers it creates are handed a reference here.
    keldo::ext::cuda::ent::Provider_holder::library_instance().set(provider);
}

} // namespace keldo::xtn::tsf::ladybug

KELDO_EXTENSION(keldo::xtn::tsf::ladybug::Ladybug_transformer_extension)
