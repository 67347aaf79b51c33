// The GPU JPEG transformer: the JPEG image of a container's data item
// decoded by the GPU's video decoder into NV12 or BGRA for the views.
#pragma once

#include "keldo/ext/cuda/ent/provider_holder.h"
#include "keldo/ext/cuda/nv/decoder/jpeg_decoder.h"
#include "keldo/tsf/transformer.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::xtn::tsf::cuda_jpeg
{

class Cuda_jpeg_transformer final : public keldo::tsf::Transformer
{
  public:
    Cuda_jpeg_transformer(const boost::property_tree::ptree& settings, std::string name);

    // Emits the decoded picture of the item's Buffer; nothing for an item
    // without one, a picture of another size than configured, or one that
    // does not decode.
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override;
    // Device 0 must have a valid context; output pixel 25 (NV12) or 30
    // (BGRA); the input's width and height make the decoder.
    bool configure(const keldo::tsf::Description& input, const keldo::tsf::Description& output) override;
    keldo::tsf::Description input_description() const override { return input_description_; }
    keldo::tsf::Description output_description() const override { return output_description_; }

  private:
    std::unique_ptr<ext::cuda::nv::decoder::Jpeg_decoder> decoder_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    keldo::tsf::Description input_description_;
    keldo::tsf::Description output_description_;
};

} // namespace keldo::xtn::tsf::cuda_jpeg
