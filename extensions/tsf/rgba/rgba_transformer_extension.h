// The RGBA transformer extension: one transformer that rewrites raw video
// frames from one packed 8-bit RGB layout (RGB, BGR, with alpha or padding)
// into another, so that a view gets the byte order it needs.
#pragma once

#include "rgba_transformer.h"

#include "keldo/tsf/transformer_extension.h"

namespace keldo::xtn::tsf::rgba
{

// In and out one description per layout in ascending value order:
// transport 1 (in) or 2 (out), media 2, codec 14 and the layout's pixel.
class Rgba_transformer_extension_factory final : public keldo::tsf::Transformer_kind_factory<Rgba_transformer>
{
  public:
    Rgba_transformer_extension_factory();
};

class Rgba_transformer_extension final
    : public keldo::tsf::Transformer_extension<Rgba_transformer_extension_factory>
{
  public:
    Rgba_transformer_extension();
};

} // namespace keldo::xtn::tsf::rgba
