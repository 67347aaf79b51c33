// The Obscape extension: the Obscape component, the discoverer of the
// stations that the stored credentials see, and the host's credentials store.
#pragma once

#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/st/auth/extension_with_credentials_manager_subject.h"
#include "keldo/xtn/extension.h"

#include <memory>
#include <string>

namespace keldo::xtn::obscape
{

class Obscape_component_factory;
class Obscape_discoverer_factory;

class Obscape_extension final : public Extension,
                                public cap::st::auth::Extension_with_credentials_manager_subject,
                                public cap::disco::Extension_with_discoverer_factory,
                                public cap::cmp::Extension_with_component_factory
{
  public:
    Obscape_extension();
    ~Obscape_extension() override;

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    // A copy goes to both factories; "service-host" and "ca-certificate"
    // say where the service is and whom its client trusts.
    void set_settings(const boost::property_tree::ptree& settings) override;

    void set_credentials_manager_subject(
        const std::shared_ptr<res::Credentials_manager_subject>& subject) override;
    std::shared_ptr<res::Discoverer_factory> discoverer_factory() override;
    std::shared_ptr<cap::cmp::Extension_component_factory> component_factory() override;

  private:
    std::shared_ptr<Obscape_discoverer_factory> discoverers_;
    std::shared_ptr<Obscape_component_factory> components_;
};

} // namespace keldo::xtn::obscape
