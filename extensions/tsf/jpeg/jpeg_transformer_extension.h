// The JPEG transformer extension: one transformer that decodes JPEG images
// of video items (MJPEG) into RGB24 pixels for the views.
#pragma once

#include "jpeg_transformer.h"

#include "keldo/tsf/transformer_extension.h"

#include <memory>
#include <vector>

namespace keldo::xtn::tsf::jpeg
{

class Jpeg_transformer_extension_factory final : public keldo::tsf::Extension_transformer_factory
{
  public:
    Jpeg_transformer_extension_factory();

    // Transport 1, media 2, codec 8.
    std::vector<keldo::tsf::Description> input_descriptions() const override;
    // Transport 2, media 2, codec 14, pixel 2.
    std::vector<keldo::tsf::Description> output_descriptions() const override;
    std::shared_ptr<keldo::tsf::Transformer> create() override;
};

class Jpeg_transformer_extension final
    : public keldo::tsf::Transformer_extension<Jpeg_transformer_extension_factory>
{
  public:
    Jpeg_transformer_extension();
};

} // namespace keldo::xtn::tsf::jpeg
