// The Ladybug transformer extension: one transformer that stitches raw
// Ladybug frames into panoramas; it takes the host's CUDA context provider.
#pragma once

#include "ladybug_transformer.h"

#include "keldo/tsf/transformer_extension.h"
#include "keldo/xtn/cap/st/cuda/extension_with_cuda_context_provider.h"

#include <memory>
#include <vector>

namespace keldo::xtn::tsf::ladybug
{

class Ladybug_transformer_extension_factory final : public keldo::tsf::Extension_transformer_factory
{
  public:
    Ladybug_transformer_extension_factory();

    // Transport 1, media 2, codec 131072 (Ladybug raw).
    std::vector<keldo::tsf::Description> input_descriptions() const override;
    // Transport 2, media 2, codec 14, pixel 3 (BGR24).
    std::vector<keldo::tsf::Description> output_descriptions() const override;
    std::shared_ptr<keldo::tsf::Transformer> create() override;
};

class Ladybug_transformer_extension final
    : public keldo::tsf::Transformer_extension<Ladybug_transformer_extension_factory>,
      public xtn::cap::st::cuda::Extension_with_cuda_context_provider
{
  public:
    Ladybug_transformer_extension();

    void
    set_cuda_context_provider(const std::shared_ptr<ext::cuda::ent::Context_provider>& provider) override;
};

} // namespace keldo::xtn::tsf::ladybug
