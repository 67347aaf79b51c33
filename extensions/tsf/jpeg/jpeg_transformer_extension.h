// The JPEG transformer extension: one transformer that decodes JPEG images
// of video items (MJPEG) into RGB24 pixels for the views.
#pragma once

#include "jpeg_transformer.h"

#include "keldo/tsf/transformer_extension.h"

namespace keldo::xtn::tsf::jpeg
{

// In transport 1, media 2, codec 8; out transport 2, media 2, codec 14, pixel 2.
class Jpeg_transformer_extension_factory final : public keldo::tsf::Transformer_kind_factory<Jpeg_transformer>
{
  public:
    Jpeg_transformer_extension_factory();
};

class Jpeg_transformer_extension final
    : public keldo::tsf::Transformer_extension<Jpeg_transformer_extension_factory>
{
  public:
    Jpeg_transformer_extension();
};

} // namespace keldo::xtn::tsf::jpeg
