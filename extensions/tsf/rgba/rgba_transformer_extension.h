// The RGBA transformer extension: one transformer that rewrites raw video
// frames from one packed 8-bit RGB layout (RGB, BGR, with alpha or padding)
// into another, so that a view gets the byte order it needs.
#pragma once

#include "rgba_transformer.h"

#include "keldo/tsf/transformer_extension.h"

#include <memory>
#include <vector>

namespace keldo::xtn::tsf::rgba
{

class Rgba_transformer_extension_factory final : public keldo::tsf::Extension_transformer_factory
{
  public:
    Rgba_transformer_extension_factory();

    // One per layout in ascending value order: transport 1 (in) or 2 (out),
    // media 2, codec 14 and the layout's pixel.
    std::vector<keldo::tsf::Description> input_descriptions() const override;
    std::vector<keldo::tsf::Description> output_descriptions() const override;
    std::shared_ptr<keldo::tsf::Transformer> create() override;
};

class Rgba_transformer_extension final
    : public keldo::tsf::Transformer_extension<Rgba_transformer_extension_factory>
{
  public:
    Rgba_transformer_extension();
};

} // namespace keldo::xtn::tsf::rgba
