// The GPU JPEG transformer extension: one transformer that decodes JPEG
// images of video items (MJPEG) on the GPU into NV12 or BGRA; it takes the
// host's CUDA context provider.
#pragma once

#include "cuda_jpeg_transformer.h"

#include "keldo/tsf/transformer_extension.h"
#include "keldo/xtn/cap/st/cuda/extension_with_cuda_context_provider.h"

#include <memory>

namespace keldo::xtn::tsf::cuda_jpeg
{

// In transport 1, media 2, codec 8; out transport 2, media 2, codec 14,
// pixel 25 (NV12), then pixel 30 (BGRA).
class Cuda_jpeg_transformer_extension_factory final
    : public keldo::tsf::Transformer_kind_factory<Cuda_jpeg_transformer>
{
  public:
    Cuda_jpeg_transformer_extension_factory();
};

class Cuda_jpeg_transformer_extension final
    : public keldo::tsf::Transformer_extension<Cuda_jpeg_transformer_extension_factory>,
      public xtn::cap::st::cuda::Extension_with_cuda_context_provider
{
  public:
    Cuda_jpeg_transformer_extension();

    void
    set_cuda_context_provider(const std::shared_ptr<ext::cuda::ent::Context_provider>& provider) override;
};

} // namespace keldo::xtn::tsf::cuda_jpeg
