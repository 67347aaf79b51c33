// The NMEA transformer extension: one transformer that turns data items
// whose container carries NMEA sentences in Geographic coordinates into a
// summary container with the position and attitude in EPSG:4326 and the
// GPS and attitude sensors.
#pragma once

#include "nmea/gps_state_machine.h"

#include "keldo/tsf/transformer_extension.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/connection.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::tsf::nmea
{

class Nmea_transformer final : public keldo::tsf::Transformer
{
  public:
    Nmea_transformer(const boost::property_tree::ptree& settings, std::string name);
    ~Nmea_transformer() override;

    // Emits one summary of everything decoded so far; a data item without
    // a container throws std::system_error and emits nothing.
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override;
    // Configured with the offered data (the input); takes every description
    // and ignores the output.
    bool configure(const keldo::tsf::Description& input, const keldo::tsf::Description& output) override;
    keldo::tsf::Description input_description() const override { return input_description_; }
    keldo::tsf::Description output_description() const override { return output_description_; }

  private:
    std::shared_ptr<keldo::nmea::Gps_state_machine> state_machine_;
    boost::signals2::scoped_connection summary_connection_;
    std::vector<std::shared_ptr<keldo::pb::container::v1::BaseType>> pending_;
    keldo::tsf::Description input_description_;
    keldo::tsf::Description output_description_;
};

class Nmea_transformer_extension_factory final : public keldo::tsf::Extension_transformer_factory
{
  public:
    Nmea_transformer_extension_factory();

    std::vector<keldo::tsf::Description> input_descriptions() const override;
    std::vector<keldo::tsf::Description> output_descriptions() const override;
    std::shared_ptr<keldo::tsf::Transformer> create() override;
};

class Nmea_transformer_extension final
    : public keldo::tsf::Transformer_extension<Nmea_transformer_extension_factory>
{
  public:
    Nmea_transformer_extension();
};

} // namespace keldo::xtn::tsf::nmea
