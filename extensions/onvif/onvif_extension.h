// The ONVIF extension: credentials to try on ONVIF devices (the host's
// credentials store and the option "onvif-device-credentials") and the
// discoverer that reports every media profile of the ONVIF devices found.
#pragma once

#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/st/auth/extension_with_credentials_manager_subject.h"
#include "keldo/xtn/extension.h"

#include <memory>
#include <string>

namespace keldo::xtn::onvif
{

class Onvif_extension_discoverer_factory;

// "onvif-device-credentials"
const char* device_credentials_option();

class Onvif_extension final : public Extension,
                              public cap::st::auth::Extension_with_credentials_manager_subject,
                              public cap::po::Extension_with_program_options,
                              public cap::disco::Extension_with_discoverer_factory
{
  public:
    Onvif_extension();
    ~Onvif_extension() override;

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    // The extension reads no settings.
    void set_settings(const boost::property_tree::ptree& settings) override;

    void set_credentials_manager_subject(
        const std::shared_ptr<res::Credentials_manager_subject>& subject) override;

    boost::program_options::options_description options_description() override;
    // Hands the option's credentials, in their order, to the discoverer factory.
    std::optional<int> process(const boost::program_options::variables_map& variables) override;

    std::shared_ptr<res::Discoverer_factory> discoverer_factory() override;

  private:
    std::shared_ptr<Onvif_extension_discoverer_factory> discoverers_;
};

} // namespace keldo::xtn::onvif
