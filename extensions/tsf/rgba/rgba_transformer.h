// The RGBA transformer: raw video frames rewritten from one packed 8-bit RGB
// layout (RGB, BGR, with alpha or padding) into another.
#pragma once

#include "pixel_converter.h"

#include "keldo/tsf/buffer_transformer.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>

namespace keldo::xtn::tsf::rgba
{

// Takes one data item of a container (Message_data) whose "pixel" is one of
// the ten layouts and emits its pixels in the configured output layout as a
// Buffer item; rows are taken as packed.
class Rgba_transformer final : public keldo::tsf::Buffer_transformer
{
  public:
    Rgba_transformer(const boost::property_tree::ptree& settings, std::string name);

    // Reads "pixel" of the first "data" element of both descriptions; false
    // without one, and false with an Info line for a value outside the ten
    // layouts. A refusal keeps the earlier configuration.
    bool configure(const keldo::tsf::Description& input, const keldo::tsf::Description& output) override;

  private:
    bool ready() const override { return converter_ != nullptr; }
    std::optional<std::string> transform(const keldo::pb::container::v1::data::Data& item) override;

    std::unique_ptr<Pixel_converter> converter_;
};

} // namespace keldo::xtn::tsf::rgba
