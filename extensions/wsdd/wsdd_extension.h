// The WSDD extension: finds ONVIF devices on the local network with one
// WS-Discovery Probe, as a device discoverer and with the option that prints
// the answers ("wsdd-onvif-info"); "wsdd-onvif-disable" turns the discoverer
// off.
#pragma once

#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/extension.h"

#include <memory>
#include <string>

namespace keldo::xtn::wsdd
{

class Wsdd_extension_discoverer_factory;

class Wsdd_extension final : public Extension,
                             public cap::po::Extension_with_program_options,
                             public cap::disco::Extension_with_discoverer_factory
{
  public:
    Wsdd_extension();
    ~Wsdd_extension() override;

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    // The extension reads no settings.
    void set_settings(const boost::property_tree::ptree& settings) override;

    boost::program_options::options_description options_description() override;
    // "wsdd-onvif-info" prints the devices and ends the program (0);
    // otherwise "wsdd-onvif-disable" sets whether the factory is disabled.
    std::optional<int> process(const boost::program_options::variables_map& variables) override;

    std::shared_ptr<res::Discoverer_factory> discoverer_factory() override;

  private:
    std::shared_ptr<Wsdd_extension_discoverer_factory> discoverers_;
};

} // namespace keldo::xtn::wsdd
