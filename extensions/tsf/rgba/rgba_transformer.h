// The RGBA transformer: raw video frames rewritten from one packed 8-bit RGB
// layout (RGB, BGR, with alpha or padding) into another.
#pragma once

#include "pixel_converter.h"

#include "keldo/tsf/transformer.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>

namespace keldo::xtn::tsf::rgba
{

// Takes one data item of a container (Message_data) whose "pixel" is one of
// the ten layouts and emits its pixels in the configured output layout as a
// Buffer item; rows are taken as packed.
class Rgba_transformer final : public keldo::tsf::Transformer
{
  public:
    Rgba_transformer(const boost::property_tree::ptree& settings, std::string name);

    // Nothing is emitted before a successful configure, for an item without
    // a Buffer at its index, or when reading the item fails (logged at Info).
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override;
    // Reads "pixel" of the first "data" element of both descriptions; false
    // without one, and false with an Info line for a value outside the ten
    // layouts. A refusal keeps the earlier configuration.
    bool configure(const keldo::tsf::Description& input, const keldo::tsf::Description& output) override;
    keldo::tsf::Description input_description() const override { return input_description_; }
    keldo::tsf::Description output_description() const override { return output_description_; }

  private:
    std::unique_ptr<Pixel_converter> converter_;
    keldo::tsf::Description input_description_;
    keldo::tsf::Description output_description_;
};

} // namespace keldo::xtn::tsf::rgba
