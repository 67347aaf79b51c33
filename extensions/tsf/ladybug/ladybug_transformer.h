// The Ladybug transformer: a raw frame of a Ladybug spherical camera, carried
// in a container's data item, stitched into a panorama by the Ladybug
// decoder for the views.
#pragma once

#include "keldo/ext/pgr/decoder/ladybug_decoder.h"
#include "keldo/log/log_throttle.h"
#include "keldo/tsf/transformer.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::xtn::tsf::ladybug
{

class Ladybug_transformer final : public keldo::tsf::Transformer
{
  public:
    // The calibration file from "class" / name / "configuration-file", else
    // "./pgr_configuration.cal".
    Ladybug_transformer(const boost::property_tree::ptree& settings, std::string name);

    void push(const std::shared_ptr<keldo::tsf::Data>& data) override;
    // The panorama's size from the input's width and height (2048 x 1024
    // without either, the other one in proportion 2 : 1 when one is given),
    // a calibration file that exists, and a decoder that initialises.
    bool configure(const keldo::tsf::Description& input, const keldo::tsf::Description& output) override;
    keldo::tsf::Description input_description() const override { return input_description_; }
    keldo::tsf::Description output_description() const override { return output_description_; }

    const std::string& calibration_path() const { return calibration_path_; }

  private:
    std::string calibration_path_;
    std::unique_ptr<ext::pgr::decoder::Ladybug_decoder> decoder_;
    keldo::tsf::Description input_description_;
    keldo::tsf::Description output_description_;
    log::Log_throttle restore_throttle_{boost::posix_time::seconds(10)};
    log::Log_throttle decode_throttle_{boost::posix_time::seconds(10)};
};

} // namespace keldo::xtn::tsf::ladybug
