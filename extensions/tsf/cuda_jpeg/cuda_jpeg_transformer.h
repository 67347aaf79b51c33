// The GPU JPEG transformer: the JPEG image of a container's data item
// decoded by the GPU's video decoder into NV12 or BGRA for the views.
#pragma once

#include "keldo/ext/cuda/ent/provider_holder.h"
#include "keldo/ext/cuda/nv/decoder/jpeg_decoder.h"
#include "keldo/tsf/buffer_transformer.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::xtn::tsf::cuda_jpeg
{

class Cuda_jpeg_transformer final : public keldo::tsf::Buffer_transformer
{
  public:
    Cuda_jpeg_transformer(const boost::property_tree::ptree& settings, std::string name);

    // Device 0 must have a valid context; output pixel 25 (NV12) or 30
    // (BGRA); the input's width and height make the decoder.
    bool configure(const keldo::tsf::Description& input, const keldo::tsf::Description& output) override;

  private:
    bool ready() const override { return decoder_ != nullptr; }
    // The decoded picture; none for a picture of another size than
    // configured, or one that does not decode.
    std::optional<std::string> transform(const keldo::pb::container::v1::data::Data& item) override;

    std::unique_ptr<ext::cuda::nv::decoder::Jpeg_decoder> decoder_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

} // namespace keldo::xtn::tsf::cuda_jpeg
